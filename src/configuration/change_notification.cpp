// CAdapterInfo::IsVista, NotifyIPChange and VistaRestartAdapter: how a
// configuration change is pushed into the running system.
#include "../frame/ansi_code_page.h"
#include "../frame/code_page_text.h"
#include "../frame/caller_text.h"
#include "../frame/system_calls.h"
#include "../frame/system_directory.h"
#include "../frame/text_units.h"
#include "Kestrune.h"
#include "configuration.h"
#include "restart_command.h"

namespace {

// The DHCP client service's entry point, looked up at run time.
using DhcpNotifyConfigChangeFn = DWORD(WINAPI*)(LPWSTR server, LPWSTR adapterName, BOOL newAddress, DWORD position,
                                                DWORD address, DWORD mask, int action);

constexpr DWORD kRestartStepMs = 10000;

}  // namespace

bool kestrune::MajorVersionIsSixOrHigher() {
    // Zero-filled, so a failed query counts as a version below 6.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    sys::GetVersionExA(&info);
    return info.dwMajorVersion > 5;
}

long kestrune::NotifyDhcpClient(const std::string& adapterName, const std::string& address, const std::string& mask,
                                int position) {
    if (HoldsNul(adapterName) || HoldsNul(address) || HoldsNul(mask)) return -1;
    if (adapterName.size() >= kAdapterNameChars) return -1;

    const UniqueModule module = LoadSystemModule("dhcpcsvc.dll");
    if (!module) return -1;
    const auto notify = EntryPointOf<DhcpNotifyConfigChangeFn>(module, "DhcpNotifyConfigChange");
    if (notify == nullptr) return -1;

    // Texts that are no address pass on as whatever the conversion gives.
    const DWORD addressValue = ::inet_addr(address.c_str());
    const DWORD maskValue = ::inet_addr(mask.c_str());
    // No code page makes more wide characters than there are narrow bytes,
    // so a name of fewer bytes than the buffer fits with its terminator.
    wchar_t wideName[kAdapterNameChars] = {};
    if (::MultiByteToWideChar(CP_ACP, 0, adapterName.c_str(), -1, wideName, static_cast<int>(kAdapterNameChars)) == 0)
        return -1;

    const DWORD result = notify(nullptr, wideName, TRUE, static_cast<DWORD>(position), addressValue, maskValue, 0);
    return result == 0 ? 0 : -1;
}

void kestrune::RestartConnection(const std::string& connectionName) {
    if (!CanStandQuoted(connectionName)) return;
    // A lead byte without its trail byte would take the closing quote as
    // its second byte when the command line is read in the code page.
    const LeadBytes lead = AnsiLeadBytes();
    if (EndsInLoneLeadByte(connectionName, lead)) return;
    // A command that cannot be started passes unnoticed; the waits stay.
    const std::optional<std::string> netsh = SystemFilePath("netsh.exe");
    for (const bool enable : {false, true}) {
        if (netsh) sys::WinExec(ConnectionAdminCommand(*netsh, connectionName, enable, lead).c_str(), SW_HIDE);
        sys::Sleep(kRestartStepMs);
    }
}

void kestrune::NotifyAddressing(const _ADAPTER_INFO& record) {
    if (record.bDhcpEnabled) {
        NotifyDhcpClient(record.strAdapterName, "", "", 0);
        return;
    }
    for (size_t i = 0; i < record.vecIpAddress.size(); ++i)
        NotifyDhcpClient(record.strAdapterName, record.vecIpAddress[i].strAddress, record.vecIpAddress[i].strMask,
                         static_cast<int>(i));
}

bool kestrune::StartConnectionCommand(const std::u16string& connectionName, bool enable) {
    wchar_t directory[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const std::u16string netsh = AsUtf16(directory) + std::u16string(u"\\netsh.exe");
    std::u16string command = ConnectionAdminCommand(netsh, connectionName, enable);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // The program by its full path, so that no other netsh is started.
    if (!sys::CreateProcessW(AsWide(netsh.c_str()), AsWide(&command[0]),
                             nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread != nullptr) sys::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) sys::CloseHandle(process.hProcess);
    return true;
}

bool CAdapterInfo::IsVista() { return kestrune::MajorVersionIsSixOrHigher(); }

long CAdapterInfo::NotifyIPChange(std::string strAdapterName, std::string strAddress, std::string strMask, int nIndex) {
    return kestrune::NotifyDhcpClient(strAdapterName, strAddress, strMask, nIndex);
}

void CAdapterInfo::VistaRestartAdapter(std::string strConnectionName) {
    kestrune::RestartConnection(strConnectionName);
}
