#!/usr/bin/env bash
# A private nginx on 127.0.0.1 serving one folder, for the end-to-end tests, the benchmarks
# and the demo. Its config, logs, temporary folders and PID live in a state folder of its own;
# the system's nginx service is not involved.
#
#   nginx.sh iniciar RAIZ ESTADO [TAXA]   serve RAIZ on a free port; prints the base URL
#                                          (also written to ESTADO/url). TAXA: optional
#                                          per-connection rate limit in nginx syntax (e.g. 20m)
#   nginx.sh parar ESTADO                 stop the instance started with that state folder
#
# ESTADO/access.log has one line per request: "METHOD URI PROTOCOL STATUS BYTES".
set -euo pipefail

uso() {
  sed -n '2,12p' "$0" >&2
  exit 2
}

binario() {
  command -v nginx 2>/dev/null || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || {
    echo "nginx.sh: nginx não está instalado (tools/instalar-dependencias.sh)" >&2
    exit 1
  }
}

escrever_config() {
  local raiz=$1 estado=$2 porta=$3 taxa=$4 usuario=""
  # As root, nginx would hand its workers to "nobody", who cannot read a private temporary
  # folder; keep them as the user who started it, as happens for everyone else.
  if [ "$(id -u)" -eq 0 ]; then usuario="user $(id -un) $(id -gn);"; fi
  cat >"$estado/nginx.conf" <<EOF
$usuario
worker_processes 2;
pid $estado/nginx.pid;
error_log $estado/error.log warn;
events { worker_connections 1024; }
http {
  log_format qv '\$request \$status \$body_bytes_sent';
  access_log $estado/access.log qv;
  client_body_temp_path $estado/tmp/corpo;
  proxy_temp_path $estado/tmp/proxy;
  fastcgi_temp_path $estado/tmp/fastcgi;
  uwsgi_temp_path $estado/tmp/uwsgi;
  scgi_temp_path $estado/tmp/scgi;
  types { application/json json; text/plain sig; }
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$porta;
    root $raiz;
    ${taxa:+limit_rate $taxa;}
    location / { }
  }
}
EOF
}

iniciar() {
  local raiz estado taxa=${3:-} nginx
  raiz=$(cd "$1" && pwd)
  mkdir -p "$2"
  estado=$(cd "$2" && pwd)
  nginx=$(binario)
  if [ -f "$estado/nginx.pid" ] && vivo "$(cat "$estado/nginx.pid")"; then
    echo "nginx.sh: já há um nginx com o estado $estado" >&2
    exit 1
  fi
  mkdir -p "$estado/tmp"
  # A port taken between the choice and the bind only costs another try.
  for _ in $(seq 1 50); do
    local porta=$((20000 + RANDOM % 40000))
    escrever_config "$raiz" "$estado" "$porta" "$taxa"
    if "$nginx" -p "$estado" -e "$estado/error.log" -c "$estado/nginx.conf" 2>>"$estado/error.log"; then
      # The master binds before it forks; the forked master then writes its PID.
      for _ in $(seq 1 100); do
        if [ -s "$estado/nginx.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; then
          echo "http://127.0.0.1:$porta" | tee "$estado/url"
          return 0
        fi
        sleep 0.05
      done
      parar "$estado"
      echo "nginx.sh: nginx não respondeu em 127.0.0.1:$porta" >&2
      exit 1
    fi
    grep -q "Address already in use" "$estado/error.log" || {
      cat "$estado/error.log" >&2
      exit 1
    }
  done
  echo "nginx.sh: nenhuma porta livre encontrada" >&2
  exit 1
}

# True while the process runs; a zombie waiting for its reaper has already stopped.
vivo() {
  local estado_processo
  estado_processo=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $estado_processo != Z* ]]
}

parar() {
  local estado=$1 pid
  [ -f "$estado/nginx.pid" ] || return 0
  pid=$(cat "$estado/nginx.pid")
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    vivo "$pid" || {
      rm -f "$estado/nginx.pid"
      return 0
    }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$estado/nginx.pid"
}

case "${1:-}" in
  iniciar) [ $# -ge 3 ] && [ $# -le 4 ] || uso; iniciar "$2" "$3" "${4:-}" ;;
  parar) [ $# -eq 2 ] || uso; parar "$2" ;;
  *) uso ;;
esac
