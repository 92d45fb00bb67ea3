# Shell functions shared by the integration tests, benchmarks and the demo
# that run Wine inside a private network namespace: the namespace itself
# (run_in_private_namespace), its links (a veth pair; a link of another kind
# hands its far end to start_test_host the same way), its own sysfs,
# resolver and ping range, the test host with its servers
# (test_host_server.py), and the diagnosis network built from them. Each
# caller sets up, runs and reports. Wine answers interface queries from a system
# process of the prefix's wineserver, so that server must run inside the
# namespace: each test uses its own copy of the test prefix, at
# $private_prefix (set before sourcing), starts that copy's server in the
# namespace and stops it before leaving. The test prefix itself is only read.
#   . "$(dirname "$0")/../support/private_namespace.sh"

# A script outside tests/ sets $kestrune_test_support to this folder first.
kestrune_test_support=${kestrune_test_support:-$(dirname "$0")/../support}
. "$kestrune_test_support/private_prefix.sh"
test_host_server_script=$kestrune_test_support/test_host_server.py

# Ends the test as skipped (ctest's SKIP_RETURN_CODE).
skip() {
    echo "SKIPPED: $*"
    exit 77
}

# Ends the test as failed.
fail() {
    echo "$*"
    exit 1
}

# need COMMAND WHY: skips where COMMAND is missing.
need() {
    command -v "$1" >/dev/null 2>&1 || skip "no $1 command $2"
}

# run_in_private_namespace TEST_PREFIX COMMAND... : runs "sh COMMAND..." in a
# fresh network namespace, with a fresh copy of TEST_PREFIX at
# $private_prefix, and exits with its result. Skips (77) where no namespace
# can be made, which needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and the
# unshare and ip commands. Whatever happens, no server of the private prefix
# outlives the test. $private_namespace_flags, when set, replaces unshare's
# flags ("-n"): "-n -m" adds a private mount namespace, in which the test may
# mount the namespace's own sysfs and its own resolv.conf.
run_in_private_namespace() {
    source_prefix=$1
    shift
    command -v unshare >/dev/null 2>&1 || skip "no unshare command (util-linux) to make a network namespace"
    command -v ip >/dev/null 2>&1 || skip "no ip command (iproute2) to set up the namespace's devices"
    unshare ${private_namespace_flags:--n} true 2>/dev/null ||
        skip "cannot make a network namespace (unshare ${private_namespace_flags:--n} needs root)"
    trap 'remove_private_prefix; exit 1' HUP INT TERM
    remove_private_prefix
    copy_test_prefix "$source_prefix" || {
        remove_private_prefix
        exit 1
    }
    unshare ${private_namespace_flags:--n} sh "$@"
    result=$?
    remove_private_prefix
    exit $result
}

# start_test_host DEVICE: moves DEVICE (the far end of the test's link) into
# a network namespace of its own, the test host, which lives as long as the
# process that holds it ($test_host_holder). test_host COMMAND... runs a
# command there; stop_test_host ends it and its servers. Needs nsenter
# (util-linux).
test_host_holder=
start_test_host() {
    unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
    test_host_holder=$!
    own_namespace=$(readlink /proc/$$/ns/net)
    tries=0
    while [ "$(readlink /proc/$test_host_holder/ns/net 2>/dev/null)" = "$own_namespace" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    host_namespace=$(readlink /proc/$test_host_holder/ns/net 2>/dev/null)
    [ -n "$host_namespace" ] && [ "$host_namespace" != "$own_namespace" ] || return 1
    ip link set "$1" netns "$test_host_holder"
}
test_host() {
    nsenter -t "$test_host_holder" -n "$@"
}
stop_test_host() {
    stop_test_host_servers
    [ -n "$test_host_holder" ] && kill "$test_host_holder" 2>/dev/null && wait "$test_host_holder" 2>/dev/null
    test_host_holder=
}

# The test host's servers and the namespace's own ones (test_host_server.py),
# each in the background, its output in LOG; stop_test_host ends them.
#   start_test_host_server LOG KIND ARGS...   on the test host
#   start_local_server LOG KIND ARGS...       in this namespace
test_host_servers=
start_test_host_server() {
    log=$1
    shift
    nsenter -t "$test_host_holder" -n python3 "$test_host_server_script" "$@" </dev/null >"$log" 2>&1 &
    test_host_servers="$test_host_servers $!"
}
start_local_server() {
    log=$1
    shift
    python3 "$test_host_server_script" "$@" </dev/null >"$log" 2>&1 &
    test_host_servers="$test_host_servers $!"
}
stop_test_host_servers() {
    for server in $test_host_servers; do kill "$server" 2>/dev/null; done
    test_host_servers=
}

# wait_for_listener ADDRESS PORT [TENTHS]: waits for a TCP listener at
# ADDRESS:PORT to take a connection, up to TENTHS tenths of a second
# (default 100), so that a server started in the background is there
# before its first client; fails where it is not.
wait_for_listener() {
    python3 - "$1" "$2" "${3:-100}" <<'EOF'
import socket, sys, time
address, port, tenths = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for attempt in range(tenths):
    try:
        socket.create_connection((address, port), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
EOF
}

# wait_for_file FILE [TENTHS]: waits for FILE to appear, up to TENTHS tenths
# of a second (default 100); fails where it does not.
wait_for_file() {
    tries=0
    while [ ! -e "$1" ] && [ $tries -lt "${2:-100}" ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -e "$1" ]
}

# add_veth_pair DEVICE PEER: a veth pair, loopback up; skips where the
# kernel cannot make one.
add_veth_pair() {
    ip link set lo up || fail "setting loopback up failed"
    ip link add "$1" type veth peer name "$2" 2>/dev/null || skip "this kernel cannot make veth devices"
}

# ipv6_settings DEVICE NAME=VALUE...: the device's IPv6 settings, where the
# kernel has them (accept_dad=0: no duplicate detection, so an address is
# usable at once; keep_addr_on_down=1: addresses stay while the link is down).
ipv6_settings() {
    settings_device=$1
    shift
    for setting in "$@"; do
        echo "${setting#*=}" >"/proc/sys/net/ipv6/conf/$settings_device/${setting%=*}" 2>/dev/null
    done
    return 0
}

# test_host_addresses DEVICE ADDRESS/LENGTH...: on the test host, loopback
# up, DEVICE without IPv6 duplicate detection, its addresses (IPv6 ones
# usable at once) and DEVICE up. $test_host_ipv6 (NAME=VALUE...) adds IPv6
# settings of DEVICE first.
test_host_addresses() {
    host_device=$1
    shift
    commands=
    for setting in accept_dad=0 $test_host_ipv6; do
        commands="$commands echo ${setting#*=} >/proc/sys/net/ipv6/conf/$host_device/${setting%=*} 2>/dev/null;"
    done
    commands="$commands ip link set lo up"
    for address in "$@"; do
        case $address in
        *:*) commands="$commands && ip -6 addr add $address dev $host_device nodad" ;;
        *) commands="$commands && ip addr add $address dev $host_device" ;;
        esac
    done
    test_host sh -c "$commands && ip link set $host_device up"
}

# In a private mount namespace too (private_namespace_flags="-n -m"):
# private_sysfs mounts the network namespace's own sysfs (which Wine reads);
# private_resolver FILE LINE... writes the lines into FILE and binds it over
# /etc/resolv.conf; allow_ping_sockets lets every group open the ping
# sockets through which Wine sends echo requests. Each skips where it cannot.
private_sysfs() {
    mount --make-rprivate / 2>/dev/null
    mount -t sysfs sysfs /sys || skip "cannot mount the namespace's sysfs"
}
private_resolver() {
    resolver_file=$1
    shift
    mount --make-rprivate / 2>/dev/null
    printf '%s\n' "$@" >"$resolver_file" || fail "writing $resolver_file failed"
    mount --bind "$resolver_file" /etc/resolv.conf || skip "cannot bind a resolv.conf of the namespace's own"
}
allow_ping_sockets() {
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range || skip "the namespace cannot allow ping sockets"
}

# In its private network and mount namespace, the network of the connection
# diagnosis, which tests/diagnosis/namespace_network.sh breaks and mends:
#   diagnosis_network STATE NAME_SERVER...
# Its own sysfs and ping range, a resolv.conf naming the NAME_SERVERs (one
# second a try and one try per server, so that a silent server costs the
# system resolver one second), loopback and the device end kst0 of a veth
# pair (192.0.2.10/24, fd00::5/64, default route via 192.0.2.1). The other
# end is the test host: the gateway 192.0.2.1 (which answers echo requests)
# and fd00::1, every NAME_SERVER (their answers set in STATE/dns-mode), a
# TCP listener on 192.0.2.1:8080 and a web server and proxy on
# 192.0.2.1:8000, their logs in STATE. Exports what namespace_network.sh
# needs. Nothing leaves the two namespaces.
diagnosis_network() {
    diagnosis_state=$1
    shift
    diagnosis_servers="$*"
    private_sysfs
    set -- "$diagnosis_state/resolv.conf"
    for server in $diagnosis_servers; do set -- "$@" "nameserver $server"; done
    private_resolver "$@" "options timeout:1 attempts:1"
    allow_ping_sockets
    add_veth_pair kst0 kst1
    ipv6_settings kst0 accept_dad=0 keep_addr_on_down=1
    start_test_host kst1 || fail "making the test host's namespace failed"
    set -- 192.0.2.1/24
    for server in $diagnosis_servers; do set -- "$@" "$server/24"; done
    test_host_addresses kst1 "$@" fd00::1/64 || fail "setting up the test host failed"
    export KESTRUNE_DIAGNOSIS_STATE="$diagnosis_state" KESTRUNE_DIAGNOSIS_DEVICE=kst0
    export KESTRUNE_TEST_HOST="$test_host_holder"
    sh "$kestrune_test_support/../diagnosis/namespace_network.sh" mend || fail "setting up the namespace failed"
    start_test_host_server "$diagnosis_state/dns.log" names "$diagnosis_state/dns-mode" $diagnosis_servers
    start_test_host_server "$diagnosis_state/listener.log" listen 192.0.2.1 8080
    start_test_host_server "$diagnosis_state/web.log" web 192.0.2.1 8000
}

# prepare_private_wine WINE_RUN: Wine's server of the private prefix started
# inside the namespace, for the programs that follow.
prepare_private_wine() {
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$1" --prepare || fail "starting Wine in the namespace failed"
}

# The namespace's devices and routes, for the log.
show_namespace() {
    echo "namespace:"
    ip -br addr show | sed "s/^/  /"
    ip route show | sed "s/^/  route /"
}
