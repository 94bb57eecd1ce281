#!/usr/bin/env python3
"""An order of two lines over HTTP with Python's standard library alone: log in, list
customers and items, insert the order under an idempotency key, send it again after a
pretended time-out, read it back, and tell a wrong password from a failure by its code.

    VELQUORA_URL=http://127.0.0.1:8444 VLQ_USER=demo VLQ_PASSWORD=... python3 order.py
"""
import base64
import datetime
import os
import sys
import urllib.error
import urllib.request
import uuid
import xml.etree.ElementTree as ET

URL = os.environ.get("VELQUORA_URL", "http://127.0.0.1:8444")
USER = os.environ.get("VLQ_USER", "demo")
PASSWORD = os.environ["VLQ_PASSWORD"]


class Refused(Exception):
    """The server refused the request: code is its Velquora-Error, retryable says whether the
    same request may succeed later (busy, locked out: wait Retry-After seconds)."""

    def __init__(self, status, code, text, retry_after):
        super().__init__(f"{status} {code}: {text}")
        self.status, self.code, self.text = status, code, text
        self.retry_after = retry_after


def post(path, body, password=PASSWORD, headers=None):
    """POSTs body (bytes) as USER; returns the reply text, or raises Refused."""
    credentials = base64.b64encode(f"{USER}:{password}".encode()).decode()
    request = urllib.request.Request(URL + path, data=body, method="POST")
    request.add_header("Authorization", "Basic " + credentials)
    for name, value in (headers or {}).items():
        request.add_header(name, value)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.read().decode("utf-8")
    except urllib.error.HTTPError as e:
        code = e.headers.get("Velquora-Error", "")
        if not code:
            raise  # not a Velquora refusal: a proxy, or the wrong address
        retry = e.headers.get("Retry-After")
        raise Refused(e.code, code, e.read().decode("utf-8"), int(retry) if retry else None)


def rows(sql):
    """The rows of a query as dictionaries; a NULL is an absent key."""
    packet = ET.fromstring(post("/v1/query", sql.encode("utf-8")))
    return [row.attrib for row in packet.iter("ROW")]


def main():
    login = ET.fromstring(post("/v1/execute",
                               b'<VLQCOMMAND><ACTDEF><ACTDATA ACTION="VQ_GENPARAMS"/></ACTDEF></VLQCOMMAND>'))
    company = int(login.find("GENPARAMS").get("CURRENTCOMPANYID"))
    print("company", company)

    try:
        post("/v1/query", b"SELECT ID FROM CUSTOMER", password="not-the-password")
        sys.exit("a wrong password was let in")
    except Refused as refusal:
        print("wrong password:", refusal.status, refusal.code)
        assert refusal.status == 401 and refusal.code == "bad_credentials"

    customer = rows("SELECT ID, CODE, NAME FROM CUSTOMER ORDER BY ID")[0]
    items = rows("SELECT ID, CODE, DESCRIPTION, WHSPRICE FROM MATERIAL ORDER BY ID")[:2]
    series = rows(f"SELECT S.CODEID FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID={company} "
                  "AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID")[0]
    print("customer", customer["NAME"], "items", ", ".join(item["DESCRIPTION"] for item in items))

    order = ET.Element("VLQCOMMAND")
    ET.SubElement(ET.SubElement(order, "ACTDEF"), "ACTDATA", ACTION="DM_INSERT", DMCLASS="TSTORECUSTTRADE")
    tables = ET.SubElement(order, "TABLEDATA")
    ET.SubElement(ET.SubElement(ET.SubElement(tables, "FINTRADE"), "RECDATA"), "UREC",
                  DSRID=series["CODEID"], FTRDATE=datetime.date.today().isoformat(), CUSID=customer["ID"])
    lines = ET.SubElement(ET.SubElement(tables, "STORETRADELINES"), "RECDATA")
    ET.SubElement(lines, "UREC", ITEID=items[0]["ID"], PRIMARYQTY="3", PRICE="0.10")
    ET.SubElement(lines, "UREC", ITEID=items[1]["ID"], PRIMARYQTY="2", PRICE="4.90")
    document = ET.tostring(order, encoding="utf-8")

    # One key per order, kept with it until the order is acknowledged: a repeat after a
    # time-out or a broken connection is then answered with the first reply, stored once.
    key = {"Idempotency-Key": "order-py-" + uuid.uuid4().hex, "Content-Type": "application/xml"}
    first = post("/v1/execute", document, headers=key)
    again = post("/v1/execute", document, headers=key)
    assert again == first, "a repeat under the same key answers the first reply"
    stored = ET.fromstring(first).find("FINTRADE")
    print("document", stored.get("ID"), stored.get("TRADECODE"), "total", stored.get("TOTALVALUE"))

    back = rows("SELECT LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE FROM STORETRADELINES "
                f"WHERE FTRID={stored.get('ID')} ORDER BY LINENUM")
    for line in back:
        print("line", line["LINENUM"], line["PRIMARYQTY"], "x", line["PRICE"], "=", line["LINEVALUE"])
    assert [line["LINEVALUE"] for line in back] == ["0.3", "9.8"]


if __name__ == "__main__":
    main()
