// The C interface's snapshots of the routing table, the neighbour cache,
// the endpoints and the protocol counters: rows read at once into the
// library's own records (network_tables.h) and registered in the table of
// live handles.
#include "network_tables.h"

using kestrune::handles::Kind;
using kestrune::tables::RowAt;
using kestrune::tables::RowCount;
using kestrune::tables::TakeRowSnapshot;

extern "C" DWORD WINAPI KestruneGetRoutes(DWORD dwFamily, HKESTRUNE_ROUTES* phRoutes) {
    return TakeRowSnapshot<KESTRUNE_ROUTE>(Kind::Routes, dwFamily, phRoutes, kestrune::tables::RouteCallsOfSystem,
                                           kestrune::tables::ReadRoutes);
}

extern "C" DWORD WINAPI KestruneGetRouteCount(HKESTRUNE_ROUTES hRoutes, DWORD* pdwCount) {
    return RowCount<KESTRUNE_ROUTE>(hRoutes, Kind::Routes, pdwCount);
}

extern "C" DWORD WINAPI KestruneGetRoute(HKESTRUNE_ROUTES hRoutes, DWORD iRoute, KESTRUNE_ROUTE* pRoute) {
    return RowAt(hRoutes, Kind::Routes, iRoute, pRoute, KESTRUNE_ROUTE_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseRoutes(HKESTRUNE_ROUTES hRoutes) {
    kestrune::handles::Release(hRoutes, Kind::Routes);
}

extern "C" DWORD WINAPI KestruneGetNeighbours(DWORD dwFamily, HKESTRUNE_NEIGHBOURS* phNeighbours) {
    return TakeRowSnapshot<KESTRUNE_NEIGHBOUR>(Kind::Neighbours, dwFamily, phNeighbours,
                                               kestrune::tables::NeighbourCallsOfSystem, kestrune::tables::ReadNeighbours);
}

extern "C" DWORD WINAPI KestruneGetNeighbourCount(HKESTRUNE_NEIGHBOURS hNeighbours, DWORD* pdwCount) {
    return RowCount<KESTRUNE_NEIGHBOUR>(hNeighbours, Kind::Neighbours, pdwCount);
}

extern "C" DWORD WINAPI KestruneGetNeighbour(HKESTRUNE_NEIGHBOURS hNeighbours, DWORD iNeighbour,
                                             KESTRUNE_NEIGHBOUR* pNeighbour) {
    return RowAt(hNeighbours, Kind::Neighbours, iNeighbour, pNeighbour, KESTRUNE_NEIGHBOUR_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseNeighbours(HKESTRUNE_NEIGHBOURS hNeighbours) {
    kestrune::handles::Release(hNeighbours, Kind::Neighbours);
}

extern "C" DWORD WINAPI KestruneGetEndpoints(DWORD dwFamily, HKESTRUNE_ENDPOINTS* phEndpoints) {
    return TakeRowSnapshot<KESTRUNE_ENDPOINT>(Kind::Endpoints, dwFamily, phEndpoints,
                                              kestrune::tables::EndpointCallsOfSystem, kestrune::tables::ReadEndpoints);
}

extern "C" DWORD WINAPI KestruneGetEndpointCount(HKESTRUNE_ENDPOINTS hEndpoints, DWORD* pdwCount) {
    return RowCount<KESTRUNE_ENDPOINT>(hEndpoints, Kind::Endpoints, pdwCount);
}

extern "C" DWORD WINAPI KestruneGetEndpoint(HKESTRUNE_ENDPOINTS hEndpoints, DWORD iEndpoint,
                                            KESTRUNE_ENDPOINT* pEndpoint) {
    return RowAt(hEndpoints, Kind::Endpoints, iEndpoint, pEndpoint, KESTRUNE_ENDPOINT_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseEndpoints(HKESTRUNE_ENDPOINTS hEndpoints) {
    kestrune::handles::Release(hEndpoints, Kind::Endpoints);
}

namespace {

struct StatisticsSnapshot {
    KESTRUNE_PROTOCOL_STATISTICS families[2];  // IPv4, IPv6
};

}  // namespace

extern "C" DWORD WINAPI KestruneGetStatistics(HKESTRUNE_STATISTICS* phStatistics) {
    if (phStatistics == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        auto snapshot = std::make_unique<StatisticsSnapshot>();
        if (const DWORD result =
                kestrune::tables::ReadStatistics(kestrune::tables::NewerCallsOfSystem(), snapshot->families);
            result != ERROR_SUCCESS)
            return result;
        *phStatistics = kestrune::handles::Register<HKESTRUNE_STATISTICS>(Kind::Statistics, std::move(snapshot));
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneGetProtocolStatistics(HKESTRUNE_STATISTICS hStatistics, DWORD dwFamily,
                                                      KESTRUNE_PROTOCOL_STATISTICS* pStatistics) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<StatisticsSnapshot>(hStatistics, Kind::Statistics, result);
    if (!snapshot) return result;
    if (dwFamily != KESTRUNE_FAMILY_IPV4 && dwFamily != KESTRUNE_FAMILY_IPV6) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::CopyToCaller(snapshot->families[dwFamily == KESTRUNE_FAMILY_IPV4 ? 0 : 1], pStatistics,
                                        KESTRUNE_PROTOCOL_STATISTICS_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseStatistics(HKESTRUNE_STATISTICS hStatistics) {
    kestrune::handles::Release(hStatistics, Kind::Statistics);
}
