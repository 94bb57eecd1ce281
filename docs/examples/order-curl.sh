#!/usr/bin/env bash
# An order of two lines sent with curl alone: log in, list customers and items, insert the
# order under an idempotency key, send it again, read it back, and tell a wrong password
# from a failure by its status and Velquora-Error code.
#   VELQUORA_URL=http://127.0.0.1:8444 VLQ_USER=demo VLQ_PASSWORD=... ./order-curl.sh
set -euo pipefail
url=${VELQUORA_URL:-http://127.0.0.1:8444}
user=${VLQ_USER:-demo}
: "${VLQ_PASSWORD:?set VLQ_PASSWORD to the password of $user}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The credentials go to curl in a file of its own, never on the command line.
printf 'user = "%s:%s"\n' "$user" "$VLQ_PASSWORD" >"$work/credentials"

query() { # SQL -> the data packet; -f: a refusal fails (4xx/5xx)
  curl -sS -f -K "$work/credentials" --data-binary "$1" "$url/v1/query"
}
attribute() { # NAME < XML -> the value of the first NAME="..."
  grep -o " $1=\"[^\"]*\"" | awk -F'"' 'NR == 1 { print $2 }'
}

# Log in: the general-parameters command names the user's company.
company=$(printf '<VLQCOMMAND><ACTDEF><ACTDATA ACTION="VQ_GENPARAMS"/></ACTDEF></VLQCOMMAND>' |
  curl -sS -f -K "$work/credentials" --data-binary @- "$url/v1/execute" | attribute CURRENTCOMPANYID)
echo "company $company"

# A wrong password is a 401 with its code; curl -f fails on it, and the header says why.
status=$(curl -sS -u "$user:not-the-password" -o /dev/null -D "$work/head" -w '%{http_code}' \
  --data-binary 'SELECT ID FROM CUSTOMER' "$url/v1/query")
code=$(tr -d '\r' <"$work/head" | sed -n 's/^[Vv]elquora-[Ee]rror: //p')
echo "wrong password: $status $code"
[ "$status" = 401 ] && [ "$code" = bad_credentials ]

customer=$(query 'SELECT ID, CODE, NAME FROM CUSTOMER ORDER BY ID' | attribute ID)
items=$(query 'SELECT ID, CODE, DESCRIPTION FROM MATERIAL ORDER BY ID' | grep -o '<ROW ID="[0-9]*"' |
  awk -F'"' 'NR <= 2 { print $2 }')
first=$(echo "$items" | sed -n 1p)
second=$(echo "$items" | sed -n 2p)
series=$(query "SELECT S.CODEID FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=$company AND S.DOMAINTYPE=2 \
AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID" | attribute CODEID)
echo "series $series, customer $customer, items $first and $second"

# The order: no AUTHDATA, since the Basic credentials say who sends it.
cat >"$work/order.xml" <<XML
<VLQCOMMAND><ACTDEF><ACTDATA ACTION="DM_INSERT" DMCLASS="TSTORECUSTTRADE"/></ACTDEF><TABLEDATA>
<FINTRADE><RECDATA><UREC DSRID="$series" FTRDATE="$(date +%F)" CUSID="$customer"/></RECDATA></FINTRADE>
<STORETRADELINES><RECDATA>
<UREC ITEID="$first" PRIMARYQTY="3" PRICE="0.10"/>
<UREC ITEID="$second" PRIMARYQTY="2" PRICE="4.90"/>
</RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>
XML
key="order-curl-$(date +%s)-$$"
send() {
  curl -sS -f -K "$work/credentials" -H "Idempotency-Key: $key" -H 'Content-Type: application/xml' \
    --data-binary @"$work/order.xml" "$url/v1/execute"
}
send >"$work/first.xml"
# As after a time-out: the same order under the same key is answered with the first reply,
# byte for byte, and stores nothing.
send >"$work/again.xml"
cmp -s "$work/first.xml" "$work/again.xml"
document=$(attribute ID <"$work/first.xml")
echo "document $document, $(attribute TRADECODE <"$work/first.xml"), total $(attribute TOTALVALUE <"$work/first.xml")"

lines=$(query "SELECT LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE FROM STORETRADELINES WHERE FTRID=$document" |
  grep -o '<ROW ' | wc -l)
echo "lines read back: $lines"
[ "$lines" -eq 2 ]
