#!/bin/sh
# Makes a throw-away MIT Kerberos realm for tests, everything under one folder:
#   make-realm.sh DIR PORT SERVICE_PRINCIPAL CLIENT_PRINCIPAL...
# The clients get the password in $TARNWELL_KDC_PASSWORD; the service principal gets a
# random key, written to DIR/service.keytab. Writes DIR/krb5.conf (clients: the KDC on
# 127.0.0.1:PORT) and DIR/kdc.conf (the KDC's own profile). Start the KDC afterwards with
#   KRB5_CONFIG=DIR/krb5.conf KRB5_KDC_PROFILE=DIR/kdc.conf krb5kdc -n
set -eu
dir=$1 port=$2 service=$3
shift 3
realm=TARNWELL.TEST
: "${TARNWELL_KDC_PASSWORD:?the clients' password}"

cat > "$dir/krb5.conf" <<CONF
[libdefaults]
    default_realm = $realm
    dns_lookup_kdc = false
    dns_lookup_realm = false
    dns_canonicalize_hostname = false
    rdns = false
    udp_preference_limit = 1
[realms]
    $realm = {
        kdc = 127.0.0.1:$port
    }
[domain_realm]
    localhost = $realm
CONF

cat > "$dir/kdc.conf" <<CONF
[kdcdefaults]
    kdc_listen = 127.0.0.1:$port
    kdc_tcp_listen = 127.0.0.1:$port
[realms]
    $realm = {
        database_name = $dir/principal
        key_stash_file = $dir/stash
        acl_file = $dir/kadm5.acl
        max_life = 1h
        supported_enctypes = aes256-cts-hmac-sha1-96:normal
    }
[logging]
    kdc = FILE:$dir/kdc.log
    admin_server = FILE:$dir/kadmin.log
    default = FILE:$dir/krb5.log
CONF
: > "$dir/kadm5.acl"

export KRB5_CONFIG="$dir/krb5.conf" KRB5_KDC_PROFILE="$dir/kdc.conf"
master=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
kdb5_util create -s -r "$realm" -P "$master" > "$dir/kdb5_util.log" 2>&1
kadmin.local -r "$realm" -q "addprinc -randkey $service" > "$dir/kadmin.out" 2>&1
kadmin.local -r "$realm" -q "ktadd -k $dir/service.keytab $service" >> "$dir/kadmin.out" 2>&1
for client in "$@"; do
    kadmin.local -r "$realm" -q "addprinc -pw $TARNWELL_KDC_PASSWORD $client" >> "$dir/kadmin.out" 2>&1
done
test -s "$dir/service.keytab"
