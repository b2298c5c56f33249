#!/usr/bin/env bash
# Runs the whole system from the folder run/ (ZELMONT_RUN_DIR): installs what is missing, builds
# the programs it starts, then starts
#   - the gateway (zelmont_server) on Qt's virtual CAN bus of its own (a free port), with a
#     configuration this script writes into run/simulated/ (the gateway's working folder there:
#     its logs go to run/simulated/server_logs/; an operator's run/server_config.xml is never used
#     or overwritten in this mode);
#   - the satellite simulator (satellite_sim) on that bus, playing the devices of the sample map
#     (its log: run/logs/satellite_sim.log; its shell's files: run/satellite_files/);
#   - where a display exists, the control center (zelmont_app) and the terminal (zelmont_telnet)
#     from run/, connected to the gateway and to the simulated telnet device.
# Ctrl-C (or SIGTERM) stops every program it started.
#
# Options:
#   --usb         no simulator: the gateway runs in run/ on its built-in default configuration (the
#                 USB serial CAN adapter) or run/server_config.xml, as a real station does
#   --window      the gateway shows its status window (needs a display)
#   --real-shell  the simulated telnet device runs a real /bin/sh in run/satellite_files/ instead of
#                 its fixed set of commands: whoever reaches the gateway's telnet port can then run
#                 commands on this machine
#   --no-build    start what is built; install and build nothing
# Environment: BUILD_DIR (default build/), ZELMONT_RUN_DIR (default run/), ZELMONT_PORT (the
# gateway's client port, default 2323), JOBS (build jobs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
run_dir="${ZELMONT_RUN_DIR:-$root/run}"
port="${ZELMONT_PORT:-2323}"
mode="--headless"
simulate=1
real_shell=""
do_build=1
for arg in "$@"; do
  case "$arg" in
    --window) mode="" ;;
    --usb) simulate=0 ;;
    --real-shell) real_shell="--real-shell" ;;
    --no-build) do_build=0 ;;
    -h|--help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-system.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "run-system.sh: ZELMONT_PORT must be a port number" >&2; exit 2 ;; esac

programs=(zelmont_server zelmont_app zelmont_telnet satellite_sim)
if [ "$do_build" = 1 ]; then
  bash "$root/scripts/install-deps.sh"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja
  fi
  # Only the programs started here; tests and benchmarks are the test command's.
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${programs[@]}"
fi
for p in "${programs[@]}"; do
  if [ ! -x "$build/bin/$p" ]; then
    echo "run-system.sh: $build/bin/$p is not built" >&2
    exit 1
  fi
done

mkdir -p "$run_dir" "$run_dir/logs"
run_dir="$(cd "$run_dir" && pwd)"

# The run folder is open to more people than the programs are: none of the script's files is
# written through a link or onto a pipe put at its name, before or while it is written. Each is made
# under a new random name in its folder, exclusively (noclobber creates with O_EXCL, which no link
# passes), written through that same open, then renamed over its name (mv replaces a link or a pipe
# itself, never what it points to); what then stands at the name must be the file written.
# A file that cannot be written stops the start with one line that says which and why.
cannot_write() { echo "run-system.sh: cannot write $1: $2" >&2; exit 1; }
temps=() # the temporary names of this start, removed on exit
temp_name() { printf '%s/.%s.run-system.%08x%08x' "$(dirname -- "$1")" "${1##*/}" "$SRANDOM" "$SRANDOM"; }
remove_temps() { [ "${#temps[@]}" = 0 ] || rm -f -- "${temps[@]}"; }
# Opens descriptor $2 on a new file at the name $1 (under noclobber). Noclobber opens an existing
# pipe without O_EXCL, so what was opened must be a regular file.
open_new() {
  if [ -e "$1" ] || [ -L "$1" ]; then echo "$1: taken" >&2; return 1; fi
  eval "exec $2> \"\$1\"" || return 1
  [ -f "/dev/fd/$2" ] || { echo "$1: not a regular file" >&2; return 1; }
}
# Renames the file $1, open on descriptor $3, to $2. What then stands at $2 must be that file:
# something swapped in at $1 meanwhile, now at $2, is removed again.
put_in_place() {
  mv -fT -- "$1" "$2" || return 1
  if [ -L "$2" ] || ! [ "$2" -ef "/dev/fd/$3" ]; then
    rm -f -- "$2"
    echo "$2: replaced by another file while it was written" >&2
    return 1
  fi
}
write_whole() { # destination; the contents on standard input
  local tmp err
  tmp="$(temp_name "$1")"
  temps+=("$tmp")
  if ! err="$(set -C; { open_new "$tmp" 4 && cat >&4 && put_in_place "$tmp" "$1" 4; } 2>&1)"; then
    rm -f -- "$tmp"
    cannot_write "$1" "${err##*: }"
  fi
}

# One system per run folder: a second start would find the ports taken.
lock="$run_dir/.run-system.pid"
if [ -f "$lock" ] && [ ! -L "$lock" ] && kill -0 "$(cat "$lock" 2>/dev/null)" 2>/dev/null; then
  echo "run-system.sh: the system already runs from $run_dir (pid $(cat "$lock")); stop it first" >&2
  exit 1
fi
# What an interrupted start left under temporary names.
{ find "$run_dir" "$run_dir/simulated" "$run_dir/logs" -maxdepth 1 -name '.?*.run-system.????????????????' ! -type d -delete
  find "$run_dir/resources" -name '.?*.run-system.????????????????' ! -type d -delete; } 2>/dev/null || true
write_whole "$lock" <<< "$$"
trap 'remove_temps; rm -f "$lock"' EXIT # until the programs start and stop_all takes over

# --- Sample files: run/resources/ gets the samples that are new or that the operator has not
# changed since they were copied (their checksums are kept in resources/.samples.sha256). Changed
# files and an existing telbus_config.xml stay as they are. Icons and translations are always
# refreshed.
refresh_samples() {
  local src="$root/resources" dst="$run_dir/resources"
  local manifest="$dst/.samples.sha256"
  declare -A shipped=()
  mkdir -p "$dst"
  if [ -f "$manifest" ] && [ ! -L "$manifest" ]; then
    while read -r sum rel; do [ -n "$rel" ] && shipped["$rel"]="$sum"; done < "$manifest"
  fi
  local out="" f rel target new cur kept=() replaced=()
  while IFS= read -r -d '' f; do
    rel="${f#"$src"/}"
    case "$rel" in CMakeLists.txt|gateway/*|icons/*|translations/*) continue ;; esac
    target="$dst/$rel"
    new="$(sha256sum < "$f" | cut -d' ' -f1)"
    # Only a regular file is read: a link or a pipe there is replaced by the sample.
    if [ -L "$target" ] || { [ -e "$target" ] && [ ! -f "$target" ]; }; then
      replaced+=("$rel")
    elif [ -e "$target" ]; then
      cur="$(sha256sum < "$target" | cut -d' ' -f1)"
      if [ "$cur" != "$new" ] && { [ "$rel" = telbus_config.xml ] || [ "${shipped[$rel]:-}" != "$cur" ]; }; then
        kept+=("$rel")
        [ -n "${shipped[$rel]:-}" ] && out+="${shipped[$rel]} $rel"$'\n'
        continue
      fi
      [ "$cur" = "$new" ] && { out+="$new $rel"$'\n'; continue; }
    fi
    mkdir -p "$(dirname "$target")"
    write_whole "$target" < "$f"
    out+="$new $rel"$'\n'
  done < <(find "$src" -type f -print0 | sort -z)
  write_whole "$manifest" < <(printf '%s' "$out")
  if [ "${#kept[@]}" -gt 0 ]; then
    echo "Kept your changed files in $dst: ${kept[*]}"
  fi
  if [ "${#replaced[@]}" -gt 0 ]; then
    echo "Replaced by the samples, as no regular files stood there in $dst: ${replaced[*]}"
  fi
  # Icon sources, and the pictures the build renders from them where it keeps them apart.
  local d
  for d in "$src/icons" "$build/resources/icons" "$build/bin/icons"; do
    if [ -d "$d" ]; then
      mkdir -p "$dst/icons"
      cp -r --remove-destination "$d/." "$dst/icons/"
    fi
  done
  local qm=()
  if compgen -G "$build/bin/translations/*.qm" > /dev/null; then
    qm=("$build"/bin/translations/*.qm)
  else
    while IFS= read -r -d '' f; do qm+=("$f"); done < <(find "$build" -name '*.qm' -not -path '*/CMakeFiles/*' -print0 2>/dev/null)
  fi
  if [ "${#qm[@]}" -gt 0 ]; then
    mkdir -p "$run_dir/translations"
    cp --remove-destination "${qm[@]}" "$run_dir/translations/"
  fi
}
refresh_samples

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A TCP port on 127.0.0.1 that nothing listens on (none: empty). Taken below the kernel's range for
# the local ends of outgoing connections: a connection can hold such a port without listening on it.
free_port() {
  local low=32768 high p i
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  [ "$low" -gt 11000 ] 2>/dev/null || low=50000
  for i in $(seq 1 50); do
    p=$(( 10000 + RANDOM % (low - 10000) ))
    if ! listening "$p"; then echo "$p"; return; fi
  done
}
# True when process $1 itself listens on TCP port $2 (from /proc: the listening sockets' inodes
# against the process's open files).
listens_itself() {
  local hex inode fd
  hex="$(printf ':%04X' "$2")"
  for inode in $(awk -v p="$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $10 }' \
                   /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    for fd in /proc/"$1"/fd/*; do
      if [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ]; then return 0; fi
    done
  done
  return 1
}

# --- Starting and stopping. Each program starts with SIGINT ignored (bash would start it with
# SIGINT at its default), so a Ctrl-C at the terminal, which reaches the whole process group, stops
# none of them on its own: this trap stops them all, in order. Everything started here gets
# SIGTERM, then SIGKILL if it has not ended.
pids=()
names=()
stopping=0
stop_all() {
  [ "$stopping" = 1 ] && return
  stopping=1
  local i p own
  # A signal between a program's start and its entry in the list leaves it out: every job of the
  # script is ended too.
  mapfile -t own < <(jobs -p)
  for p in "${own[@]}"; do
    [[ " ${pids[*]} " == *" $p "* ]] || { pids+=("$p"); names+=("a program started here"); }
  done
  for i in "${!pids[@]}"; do kill -TERM "${pids[$i]}" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    local alive=0
    for i in "${!pids[@]}"; do kill -0 "${pids[$i]}" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for i in "${!pids[@]}"; do
    if kill -0 "${pids[$i]}" 2>/dev/null; then
      echo "Stopping ${names[$i]} (pid ${pids[$i]}) by force."
      kill -KILL "${pids[$i]}" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
  remove_temps
  rm -f "$lock"
}
on_signal() {
  # A second Ctrl-C while the stop runs lets it finish: leaving now would leave programs running.
  [ "$stopping" = 1 ] && return
  echo
  echo "Stopping the system."
  stop_all
  exit 0
}
trap on_signal INT TERM
trap stop_all EXIT

started() { pids+=("$1"); names+=("$2"); echo "Started $2 (pid $1)."; }
has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "$simulate" = 1 ]; then
  gw_dir="$run_dir/simulated"
  mkdir -p "$gw_dir"
  if listening "$port"; then
    echo "run-system.sh: port $port (the gateway's client port) is taken" >&2
    exit 1
  fi
  # Another program can take the bus port between the check and the gateway's start; the gateway
  # then runs without hosting the bus, so it is started again on another port.
  for attempt in 1 2 3 4 5; do
    bus_port="$(free_port)"
    [ -n "$bus_port" ] || { echo "run-system.sh: no free port for the virtual CAN bus" >&2; exit 1; }
    bus="tcp://127.0.0.1:$bus_port/can0"
    # The simulated telnet device (the rules file's telnetDevice, 0xF) is reached on port 60015,
    # the terminal's default.
    write_whole "$gw_dir/server_config.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by scripts/run-system.sh on every start: the gateway on a virtual CAN bus of its own,
     with the satellite simulator on it. For real hardware: run-system.sh with the usb option. -->
<Config>
    <ConfigVer>2</ConfigVer>
    <Parameter><ParmName>Interface</ParmName><ParmValue>virtualcan</ParmValue></Parameter>
    <Parameter><ParmName>SocketCANPortName</ParmName><ParmValue>$bus</ParmValue></Parameter>
    <Parameter><ParmName>TcpPort</ParmName><ParmValue>$port</ParmValue></Parameter>
    <Parameter><ParmName>MaxTCPClients</ParmName><ParmValue>3</ParmValue></Parameter>
    <Parameter><ParmName>CC_Address</ParmName><ParmValue>0x1</ParmValue></Parameter>
    <Parameter><ParmName>TELNET_Devices</ParmName><ParmValue>0xF</ParmValue></Parameter>
    <Parameter><ParmName>ErrorLogFile</ParmName><ParmValue>server_logs/error_log</ParmValue></Parameter>
    <Parameter><ParmName>TelbusLogFile</ParmName><ParmValue>server_logs/telbus_log</ParmValue></Parameter>
</Config>
EOF
    (trap '' INT; cd "$gw_dir" && exec "$build/bin/zelmont_server" $mode) &
    started $! "the gateway (zelmont_server, client port $port, virtual CAN bus $bus)"
    gw_pid=$!
    # The gateway opens the bus (and hosts it) before it listens for clients; only its own socket
    # counts, not one another program opened on the port meanwhile.
    for _ in $(seq 1 200); do
      listens_itself "$gw_pid" "$port" && break
      # Taken by another program since the check: the gateway cannot have it.
      if listening "$port" && ! listens_itself "$gw_pid" "$port"; then
        echo "run-system.sh: port $port (the gateway's client port) is taken" >&2
        exit 1
      fi
      kill -0 "$gw_pid" 2>/dev/null || { echo "run-system.sh: the gateway ended at start; see $gw_dir/server_logs/" >&2; exit 1; }
      sleep 0.1
    done
    listens_itself "$gw_pid" "$port" || { echo "run-system.sh: the gateway does not listen on port $port" >&2; exit 1; }
    if listens_itself "$gw_pid" "$bus_port"; then break; fi
    kill -TERM "$gw_pid" 2>/dev/null || true
    wait "$gw_pid" 2>/dev/null || true
    unset 'pids[-1]' 'names[-1]'
    if [ "$attempt" = 5 ]; then
      echo "run-system.sh: no bus port stayed free for the gateway" >&2
      exit 1
    fi
    echo "run-system.sh: the bus port $bus_port was taken meanwhile; starting the gateway on another one."
  done

  sim_log="$run_dir/logs/satellite_sim.log"
  # Opened once, here, on descriptor 3 (made and renamed like the files above), and the simulator
  # writes through it, its Qt warnings too; the script reads it back through that descriptor.
  sim_tmp="$(temp_name "$sim_log")"
  temps+=("$sim_tmp")
  set -C
  if ! open_new "$sim_tmp" 3 2>/dev/null; then
    set +C
    # bash's word on a failed exec cannot be caught in the main shell: the same open in a
    # subshell gives it.
    err="$(set -C; open_new "$sim_tmp" 4 2>&1)" || true
    rm -f -- "$sim_tmp"
    cannot_write "$sim_log" "${err##*: }"
  fi
  set +C
  if ! err="$(put_in_place "$sim_tmp" "$sim_log" 3 2>&1)"; then
    rm -f -- "$sim_tmp"
    cannot_write "$sim_log" "${err##*: }"
  fi
  sim_out="/proc/$$/fd/3"
  (trap '' INT; cd "$run_dir" && exec "$build/bin/satellite_sim" --bus "$bus" --scratch "$run_dir/satellite_files" $real_shell \
     >&3 2>&3 3>&- < /dev/null) &
  started $! "the satellite simulator (satellite_sim, log $sim_log)"
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q "satellite simulator ready" "$sim_out" && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run-system.sh: the simulator ended at start:" >&2; cat "$sim_out" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "satellite simulator ready" "$sim_out" || { echo "run-system.sh: the simulator did not reach the bus" >&2; exit 1; }
  [ -n "$real_shell" ] && grep WARNING "$sim_out" || true
  watched=("$gw_pid" "$sim_pid")
else
  (trap '' INT; cd "$run_dir" && exec "$build/bin/zelmont_server" $mode) &
  started $! "the gateway (zelmont_server) in $run_dir on its built-in default or $run_dir/server_config.xml"
  gw_pid=$!
  watched=("$gw_pid")
fi

if has_display; then
  (trap '' INT; cd "$run_dir" && exec "$build/bin/zelmont_telnet" < /dev/null 3>&-) &
  started $! "the terminal (zelmont_telnet)"
  (trap '' INT; cd "$run_dir" && exec "$build/bin/zelmont_app" serverAddress 127.0.0.1 serverPort "$port" < /dev/null 3>&-) &
  started $! "the control center (zelmont_app)"
else
  echo "No display: the control center and the terminal are not started."
fi
echo "System running from $run_dir (gateway client port $port). Ctrl-C stops it."

# Until the gateway or the simulator ends (closing a window leaves the rest running). A signal that
# comes just before wait -n blocks is only noted, and wait -n would go on waiting for a program: a
# short tick among the jobs waited for bounds the time until the trap acts on it.
while :; do
  sleep 1 3>&- &
  tick=$!
  wait -n "$tick" "${watched[@]}" 2>/dev/null || true
  for p in "${watched[@]}"; do
    if ! kill -0 "$p" 2>/dev/null; then
      echo "run-system.sh: a core program ended (pid $p); stopping the rest." >&2
      stop_all
      exit 1
    fi
  done
  kill "$tick" 2>/dev/null || true
  wait "$tick" 2>/dev/null || true
done
