#!/usr/bin/env bash
# The logs under a file-size limit (prlimit --fsize): the gateway's error log at 500 bytes, the
# control center's at 512, the terminal's traffic dump at 1 MiB. Each program runs in a folder of its
# own, is fed what makes its log grow, and is stopped with SIGTERM; printed per program: the bytes of
# the file, whether it ends with a whole entry or record (and its last bytes), and the lines of
# standard error that speak of the file (standard error goes through a pipe, which no limit holds).
# Needs python3 and prlimit; about 25 s.
#   bash benchmarks/logs_under_file_size_limit.sh BIN_DIR [SOURCE_DIR]
# BIN_DIR holds zelmont_server, zelmont_app and zelmont_telnet (build/bin); SOURCE_DIR gives the
# control center its sample resources (default: this tree). KEEP=1 keeps the run folders.
set -u
bin="$(cd "${1:?bin folder}" && pwd)"
src="$(cd "${2:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] && echo "work: $work" || trap 'rm -rf "$work"' EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# Whole entries: the gateway's end "\n\n", each "hh:mm:ss: text"; the control center's "\n", each
# "hh:mm:ss: TYPE: text".
report_entries() { python3 - "$1" "$2" <<'PY'
import re, sys
path, kind = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
if kind == 'gateway':
    ok = data.endswith(b'\n\n') and re.fullmatch(rb'\d\d:\d\d:\d\d: [^\n]*', data.rstrip(b'\n').split(b'\n\n')[-1]) is not None
else:
    ok = data.endswith(b'\n') and re.fullmatch(rb'\d\d:\d\d:\d\d: (DEBUG: |WARNING: |ERROR: )?[^\n]*', data.rstrip(b'\n').split(b'\n')[-1]) is not None
print(f"  file: {len(data)} bytes; last entry whole: {'yes' if ok else 'no'}; last 60 bytes: {data[-60:]!r}")
PY
}
say_lines() { local n; n=$(grep -c "$2" "$1"); echo "  standard error, lines naming the file: $n"; grep "$2" "$1" | sed 's/^/    /' | cut -c1-230; }

echo "== zelmont_server, error log at 500 bytes, 40 TCP connections"
d="$work/gateway"; mkdir -p "$d"; p=$(port)
cat > "$d/server_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Config>
<Parameter><ParmName>DisableGUI</ParmName><ParmValue>1</ParmValue></Parameter>
<Parameter><ParmName>TcpPort</ParmName><ParmValue>$p</ParmValue></Parameter>
<Parameter><ParmName>Interface</ParmName><ParmValue>TEST</ParmValue></Parameter>
<Parameter><ParmName>ErrorLogFile</ParmName><ParmValue>logs/error_log</ParmValue></Parameter>
<Parameter><ParmName>TelbusLogDisable</ParmName><ParmValue>1</ParmValue></Parameter>
</Config>
XML
(cd "$d" && exec prlimit --fsize=500 "$bin/zelmont_server" --headless 2> >(cat > stderr.txt)) & pid=$!
wait_port "$p"
python3 -c "
import socket, time
for i in range(40):
    s = socket.create_connection(('127.0.0.1', $p)); time.sleep(0.05); s.close(); time.sleep(0.05)
"
sleep 1; kill -TERM $pid; wait $pid; echo "  exit code $?"; sleep 0.5
f=$(ls "$d"/logs/error_log*.txt | head -1)
report_entries "$f" gateway
say_lines "$d/stderr.txt" "$(basename "$f")"

echo "== zelmont_app (headless), error log at 512 bytes, a description with 60 faulty fields"
d="$work/cc"; mkdir -p "$d"; cp -r "$src/resources" "$d/"
python3 - "$d/resources/devices/zz_faulty.xml" <<'PY'
import sys
fields = ''.join(f'<Field><FldType>uint</FldType><FldOffset>x{i}</FldOffset><FldLen>8</FldLen><FldName>F{i}</FldName><FldValue>0</FldValue></Field>\n' for i in range(60))
open(sys.argv[1], 'w').write(f'<?xml version="1.0"?>\n<Device>\n<DevModel>FAULTY</DevModel>\n<Packet><PacType>command</PacType><PacId>0x10</PacId><PacName>Set</PacName><PacDesc>set</PacDesc><DataLen>60</DataLen>\n{fields}</Packet>\n</Device>\n')
PY
(cd "$d" && exec prlimit --fsize=512 "$bin/zelmont_app" -platform offscreen DisableGUI 1 ErrorLogFile logs/errors.log \
   serverAddress 127.0.0.1 serverPort "$(port)" 2> >(cat > stderr.txt)) & pid=$!
sleep 6; kill -TERM $pid; wait $pid; echo "  exit code $?"; sleep 0.5
report_entries "$d/logs/errors.log" cc
say_lines "$d/stderr.txt" "errors.log"

echo "== zelmont_telnet, traffic dump at 1 MiB, 3,000 chunks of 100 bytes from the bridge"
d="$work/terminal"; mkdir -p "$d"; p=$(port)
printf '[General]\nserver_address=127.0.0.1:%s\nzmodem_tx_latency=0\n' "$p" > "$d/zelmont_telnet.ini"
python3 - "$p" > "$d/bridge.txt" <<'PY' & bridge=$!
import socket, sys, time
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', int(sys.argv[1]))); srv.listen(1)
c, _ = srv.accept(); time.sleep(0.5)
for i in range(3000):
    c.sendall((f'plain data {i} ').encode().ljust(98, b'.') + b'\r\n'); time.sleep(0.002)
print('sent 300000 bytes'); sys.stdout.flush(); time.sleep(3); c.close()
PY
(cd "$d" && exec prlimit --fsize=1048576 "$bin/zelmont_telnet" -platform offscreen 2> >(cat > stderr.txt)) & pid=$!
wait $bridge; sleep 1; kill -TERM $pid; wait $pid; echo "  exit code $?"; sleep 0.5
f=$(ls "$d"/logs/dump-*.txt | head -1)
python3 - "$f" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
records = data.split(b'\r\n\r\n')
whole = data.endswith(b'\r\n\r\n')
last = records[-2] if whole else records[-1]
lines = last.split(b'\r\n')
m = re.match(rb'.*: (IN|OUT) length = (\d+)$', lines[0])
whole = whole and m is not None and len(lines) == 1 + (int(m.group(2)) + 15) // 16
dumped = sum(int(x) for x in re.findall(rb': IN length = (\d+)\r\n', data))
print(f"  file: {len(data)} bytes; last record whole: {'yes' if whole else 'no'}; traffic bytes dumped: {dumped} of 300000; last 40 bytes: {data[-40:]!r}")
PY
say_lines "$d/stderr.txt" "dump-"
