# A shaped link between the test's namespace and a test host, for the tests
# that measure a line: this kernel has no queueing discipline that delays
# or drops packets, so the link runs through a VDE hub and a wire filter.
#
#   client tap (this namespace) -- vde_switch hub -- wirefilter -- host tap (test host)
#
# The wire filter shapes the direction from this namespace to the test host
# ("LR" in its terms; shape_link), so that an injected delay is the round
# trip's and an injected loss is the loss of whole round trips; a caller
# may shape the other way too (shape_link_way RL, a download's). Its management
# socket changes the shaping while the link runs.
#   . "$(dirname "$0")/../support/private_namespace.sh"
#   . "$(dirname "$0")/../support/shaped_link.sh"
#   shaped_link_network    (the whole network, see below)
# Needs the vde_switch and wirefilter commands (Debian: vde-switch,
# vde-wirefilter), python3 for the management socket and a test host
# (start_test_host in private_namespace.sh).

shaped_link_dir=

# have_shaped_link_tools: whether the commands are there.
have_shaped_link_tools() {
    command -v vde_switch >/dev/null 2>&1 && command -v wirefilter >/dev/null 2>&1 &&
        command -v python3 >/dev/null 2>&1
}

# start_shaped_link CLIENT_TAP HOST_TAP DIR: makes tap CLIENT_TAP here and
# tap HOST_TAP on the test host (started already, $test_host_holder), both
# down and without addresses, and joins them through the hub and the filter,
# whose sockets and logs go to DIR. Unshaped until shape_link says otherwise.
start_shaped_link() {
    shaped_link_dir=$3
    mkdir -p "$shaped_link_dir" || return 1
    ip tuntap add "$1" mode tap || return 1
    test_host ip tuntap add "$2" mode tap || return 1
    vde_switch --daemon --hub --tap "$1" --sock "$shaped_link_dir/switch" \
        --pidfile "$shaped_link_dir/switch.pid" </dev/null >"$shaped_link_dir/switch.log" 2>&1 || return 1
    tries=0
    while [ ! -S "$shaped_link_dir/switch/ctl" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    # The filter runs on the test host, where its tap is; it reads commands
    # from its standard input and ends at its end, hence the endless sleep.
    nsenter -t "$test_host_holder" -n setsid -f sh -c "echo \$\$ >'$shaped_link_dir/filter.pid'; sleep infinity |
        wirefilter -v '$shaped_link_dir/switch:tap://$2' -M '$shaped_link_dir/filter.mgmt'" \
        </dev/null >"$shaped_link_dir/filter.log" 2>&1
    tries=0
    while [ ! -S "$shaped_link_dir/filter.mgmt" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -S "$shaped_link_dir/filter.mgmt" ]
}

# shape_link COMMAND...: sets the filter's shaping, each COMMAND one of its
# management commands applied to the shaped direction, e.g.
#   shape_link "delay 50+20" "loss 10" "lostburst 0" "bandwidth 250000"
# ("delay 0", "loss 0", "bandwidth 0": none; the filter's bandwidth is in
# bytes a second, of whole Ethernet frames).
shape_link() {
    shape_link_way LR "$@"
}

# shape_link_way WAY COMMAND...: as shape_link, for the direction WAY: LR,
# from this namespace to the test host (an upload), or RL, from the test
# host here (a download).
shape_link_way() {
    python3 - "$shaped_link_dir/filter.mgmt" "$@" <<'EOF'
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect(sys.argv[1])
def drain():
    data = b""
    end = time.time() + 2
    while time.time() < end:
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
        if b"$ " in data[-4:] or b".\n" in data[-3:]:
            break
    return data
drain()
way = sys.argv[2]
for command in sys.argv[3:]:
    name, _, value = command.partition(" ")
    s.sendall(("%s %s%s\n" % (name, way, value)).encode())
    answer = drain().decode(errors="replace")
    if "1000 Success" not in answer:
        sys.exit("wirefilter refused %r: %s" % (command, answer.strip()))
EOF
}

# stop_shaped_link: ends the filter and the hub.
stop_shaped_link() {
    [ -n "$shaped_link_dir" ] || return 0
    for pidfile in "$shaped_link_dir/filter.pid" "$shaped_link_dir/switch.pid"; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        # The filter's shell is the leader of its own session: the session
        # (the shell, the sleep and the filter) ends as a group.
        if [ "$pidfile" = "$shaped_link_dir/filter.pid" ]; then
            kill -- "-$pid" 2>/dev/null
        else
            kill "$pid" 2>/dev/null
        fi
    done
    shaped_link_dir=
}

# shaped_link_network: inside a fresh network and mount namespace (as root),
# the whole test network of the line-quality tests and the demo: the test
# host (start_test_host), the link between this namespace's kq0
# (192.0.2.10/24, default route via 192.0.2.1) and the host's kqh0
# (192.0.2.1/24), fixed neighbours both ways (a lost or delayed address
# resolution is no part of what the link is to show), ping sockets allowed
# (Wine sends echo requests through them) and the namespace's own sysfs.
# The link's sockets go to a new folder in the temporary directory (their
# paths must stay short), $shaped_link_dir, which the caller removes after
# stop_shaped_link. Skips (77) where the namespace lacks what it needs.
shaped_link_network() {
    mount --make-rprivate / 2>/dev/null
    mount -t sysfs sysfs /sys || skip "cannot mount the namespace's sysfs"
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range || skip "the namespace cannot allow ping sockets"
    ip link set lo up || return 1
    start_test_host "" 2>/dev/null
    [ -n "$test_host_holder" ] || {
        echo "making the test host's namespace failed"
        return 1
    }
    link=$(mktemp -d "${TMPDIR:-/tmp}/kq.XXXXXX") || return 1
    start_shaped_link kq0 kqh0 "$link" || {
        cat "$link"/*.log
        echo "making the shaped link failed"
        return 1
    }
    ip addr add 192.0.2.10/24 dev kq0 && ip link set kq0 up && ip route replace default via 192.0.2.1 dev kq0 &&
        test_host sh -c "ip link set lo up && ip addr add 192.0.2.1/24 dev kqh0 && ip link set kqh0 up" || {
        echo "setting up the addresses failed"
        return 1
    }
    client_mac=$(ip -o link show kq0 | hardware_address_of)
    host_mac=$(test_host ip -o link show kqh0 | hardware_address_of)
    ip neigh replace 192.0.2.1 lladdr "$host_mac" dev kq0 nud permanent &&
        test_host ip neigh replace 192.0.2.10 lladdr "$client_mac" dev kqh0 nud permanent || {
        echo "setting the neighbours failed"
        return 1
    }
}

# shaped_link_host_address ADDRESS: one more address of the test host
# (ADDRESS/24 on kqh0, in 192.0.2.0/24), reached over the same link and
# with a fixed neighbour too, for a server of its own (a name server, a web
# server).
shaped_link_host_address() {
    test_host ip addr add "$1/24" dev kqh0 &&
        ip neigh replace "$1" lladdr "$(test_host ip -o link show kqh0 | hardware_address_of)" dev kq0 nud permanent
}

# The Ethernet address in the line of `ip -o link show` on standard input.
hardware_address_of() {
    sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p'
}
