#!/usr/bin/env bash
# Runs a command where the payment providers' hosts, a bank's host and two outside hosts resolve
# to a local https server whose certificate the engine trusts, without changing the machine:
# private mount and network namespaces hold a hosts file and a certificate bundle of their own,
# with a certificate authority made for this run. One more host (bad.test) answers with a
# certificate nobody signed. The server writes each request it gets as a JSON line to the file
# named by QV_PAYMENT_HOSTS_LOG, which the command is given.
# Usage: with-payment-hosts.sh SERVER_SCRIPT -- command [arguments...]
set -euo pipefail

if [[ ${QV_PAYMENT_NAMESPACE:-} != 1 ]]; then
  export QV_PAYMENT_NAMESPACE=1
  # CI runs as root; elsewhere a user namespace gives the same rights inside it only.
  if [[ $(id -u) -eq 0 ]]; then exec unshare --mount --net -- "$0" "$@"; fi
  exec unshare --user --map-root-user --mount --net -- "$0" "$@"
fi

server_script="$(realpath "$1")"
shift
[[ ${1:-} == -- ]] || { echo "usage: $0 SERVER_SCRIPT -- command..." >&2; exit 2; }
shift

ip link set lo up
# Name lookups that ask only for address families the machine has (AI_ADDRCONFIG) count no
# loopback address: one more address keeps IPv4 lookups alive.
ip addr add 10.255.255.1/32 dev lo
work="$(mktemp -d)"
server=""
cleanup() {
  [[ -n $server ]] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

hosts=(liqpay.ua www.liqpay.ua pay.monobank.ua pay.mbnk.biz acs.bank.test shop.test
       liqpay.ua.phish.test)
quiet() { "$@" >/dev/null 2>&1; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
  -subj "/CN=Quorvane test authority"
quiet openssl req -newkey rsa:2048 -nodes -keyout hosts.key -out hosts.csr -subj "/CN=liqpay.ua"
san="$(printf 'DNS:%s,' "${hosts[@]}")"
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  "${san%,}" >hosts.ext
quiet openssl x509 -req -in hosts.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile hosts.ext -out hosts.crt
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout bad.key -out bad.crt -days 2 \
  -subj "/CN=bad.test" -addext "subjectAltName=DNS:bad.test"

bundle=/etc/ssl/certs/ca-certificates.crt
{ cat "$bundle" 2>/dev/null || true; cat ca.crt; } >bundle.crt
{ cat /etc/hosts; echo "127.0.0.1 ${hosts[*]} bad.test"; } >hosts
mount --bind "$work/hosts" /etc/hosts
mkdir -p "$(dirname "$bundle")"
[[ -e $bundle ]] || touch "$bundle"
mount --bind "$work/bundle.crt" "$bundle"

export QV_PAYMENT_HOSTS_LOG="$work/requests.log"
: >"$QV_PAYMENT_HOSTS_LOG"
python3 "$server_script" --cert hosts.crt --key hosts.key --bad-cert bad.crt --bad-key bad.key \
  --log "$QV_PAYMENT_HOSTS_LOG" --ready "$work/ready" &
server=$!
for _ in $(seq 200); do
  [[ -e $work/ready ]] && break
  kill -0 "$server" 2>/dev/null || { echo "the https server did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -e $work/ready ]] || { echo "the https server was not ready in 10 s" >&2; exit 1; }

cd - >/dev/null
"$@"
