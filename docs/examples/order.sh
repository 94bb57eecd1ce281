#!/usr/bin/env bash
# An order of two lines from a shell script with vlq: log in, list customers and items,
# insert the order under an idempotency key, send it again, read it back, and tell a wrong
# password from a failure by vlq's exit status.
#   DVK_SERVER=127.0.0.1:8444 VLQ_USER=demo VLQ_PASSWORD=... ./order.sh
# The password comes from VLQ_PASSWORD (or --password-file), never from the command line.
set -euo pipefail
user=${VLQ_USER:-demo}
: "${DVK_SERVER:?set DVK_SERVER: without a server vlq would use a local demo database}"
: "${VLQ_PASSWORD:?set VLQ_PASSWORD to the password of $user}"

company=$(vlq login -u "$user")
echo "company $company"

# A wrong password exits 5 (a login refused), apart from 6 (a request refused), 7 (busy:
# try again) and 3 (the server or its database out of reach).
status=0
VLQ_PASSWORD=not-the-password vlq query -u "$user" 'SELECT ID FROM CUSTOMER' >/dev/null 2>&1 || status=$?
echo "wrong password: exit $status"
[ "$status" -eq 5 ]

first_value() { # the first data row's first field of vlq's CSV
  awk -F, 'NR == 2 { print $1 }'
}
customer=$(vlq query -u "$user" --format csv 'SELECT ID, CODE, NAME FROM CUSTOMER ORDER BY ID' | first_value)
items=$(vlq query -u "$user" --format csv --no-header 'SELECT ID FROM MATERIAL ORDER BY ID' | awk 'NR <= 2')
series=$(vlq query -u "$user" --format csv "SELECT S.CODEID FROM DOCSERIES S, FINCUSTDOCTYPE T
  WHERE S.COMID=$company AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID" |
  first_value)
read -r -d '' first second <<<"$items" || true
echo "series $series, customer $customer, items $first and $second"

# The same key makes the same document; sent again (after a time-out, say) it is answered
# with the first reply and stored once.
key="order-sh-$(date +%s)-$$"
order() {
  vlq command insert -u "$user" --series "$series" --date "$(date +%F)" --customer "$customer" \
    --line "$first,3,0.10" --line "$second,2,4.90" --idempotency-key "$key" | vlq exec
}
reply=$(order)
again=$(order)
[ "$reply" = "$again" ]
document=$(grep -o ' ID="[0-9]*"' <<<"$reply" | awk -F'"' 'NR == 1 { print $2 }')
echo "document $document, the repeat answered the same reply"

vlq query -u "$user" --format csv \
  "SELECT LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE FROM STORETRADELINES WHERE FTRID=$document ORDER BY LINENUM"
[ "$(vlq query -u "$user" --format csv --no-header "SELECT LINEVALUE FROM STORETRADELINES WHERE FTRID=$document \
ORDER BY LINENUM" | tr '\n' ' ')" = "0.3 9.8 " ]
