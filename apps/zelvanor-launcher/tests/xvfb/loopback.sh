# Sourced by the checks that serve the feed's mirror and GitHub from loopback_suite.py inside a
# network namespace of their own: the host names it stands in for, a test authority with a server
# certificate for them, and the server's start. The checks define `fail`.
LOOPBACK_HOSTS="zelvanor.org api.zelvanor.org api.github.com github.com objects.githubusercontent.com release-assets.githubusercontent.com"

# DIR/ca.pem (the authority: a client's whole trust file) and DIR/leaf.pem with DIR/leaf.key (its
# server certificate for HOSTS, DNS names only).
test_authority() {  # DIR HOSTS...
  local dir=$1 san
  shift
  mkdir -p "$dir"
  san=$(for h in "$@"; do printf 'DNS:%s,' "$h"; done)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zelvanor test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$dir/leaf.key" -out "$dir/leaf.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${san%,}" >"$dir/ext.cnf"
  openssl x509 -req -in "$dir/leaf.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/ext.cnf" -out "$dir/leaf.pem" 2>/dev/null
}

# Starts loopback_suite.py on 127.0.0.1:443 with AUTHORITY's server certificate and waits until it
# listens; its process is $loopback_pid.
start_loopback_suite() {  # FIXTURES AUTHORITY-DIR LOG
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/loopback_suite.py" "$1" "$2/leaf.pem" "$2/leaf.key" "$3" &
  loopback_pid=$!
  local deadline=$((SECONDS + 60))
  until grep -q ready "$3" 2>/dev/null; do
    kill -0 "$loopback_pid" 2>/dev/null || fail "the loopback server ended"
    [ "$SECONDS" -lt "$deadline" ] || fail "the loopback server did not start"
    sleep 0.1
  done
}
