"""The client against a gateway that misbehaves at the byte level: raw-socket
servers of the tests' own on loopback, not the package's simulator."""

from __future__ import annotations

import json
import pickle
import socket
import struct
import subprocess
import sys
import urllib.parse
import zlib
from collections.abc import Callable
from typing import Any

import httpx
import pytest

from quillon.accounts import (
    NO_RETRY,
    AccessToken,
    ApiError,
    ApiFieldError,
    Client,
    QuillonError,
    ResponseTooLargeError,
    RetryPolicy,
    TransportError,
    ValidationError,
)
from quillon.accounts.oauth import ClientCredentials
from rawserver import RawServer, response

NIT = "1234567"
TOKEN = "T0KEN-abcdefghijklmnopqrs"  # 25 characters
FAST = RetryPolicy(max_attempts=2, initial_backoff=0.01, jitter=0.0)


def client(url: str, **overrides: Any) -> Client:
    defaults: dict[str, Any] = {"client_id": "cid", "token": AccessToken(TOKEN), "base_url": url}
    return Client(**defaults | {"retry": NO_RETRY, "timeout": 2.0} | overrides)


def send(conn: socket.socket, data: bytes) -> None:
    conn.sendall(data)


def reset(conn: socket.socket, _: bytes) -> None:
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


CONNECTION_FAULTS: dict[str, Callable[[socket.socket, bytes], None]] = {
    "close before headers": lambda conn, _: None,
    "reset": reset,
    "short body": lambda conn, _: send(
        conn, b'HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n{"code":'
    ),
    "cut chunked stream": lambda conn, _: send(
        conn, b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"cod\r\n'
    ),
    "bad gzip": lambda conn, _: send(conn, response(200, b"not gzip", "Content-Encoding: gzip")),
}


@pytest.mark.parametrize("fault", list(CONNECTION_FAULTS))
def test_a_broken_connection_or_body_is_a_transport_error(fault: str) -> None:
    with RawServer(CONNECTION_FAULTS[fault]) as server, client(server.url, retry=FAST) as c:
        with pytest.raises(TransportError) as raised:
            c.list_accounts(nit=NIT)
        assert raised.value.sent
        # tried again, listing being idempotent, unless the answer came whole but unreadable
        retried = fault != "bad gzip"
        assert (raised.value.retryable, len(server.requests)) == (retried, 1 + retried)


def gzip_bomb() -> bytes:
    """A gzip stream of 1 GiB of zeros (about 1 MB), cut before its trailer."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(1 << 24)
    first = z.compress(block) + z.flush(zlib.Z_FULL_FLUSH)
    # Once the window is all zeros, every further block compresses to the same bytes.
    again = z.compress(block) + z.flush(zlib.Z_FULL_FLUSH)
    return first + again * 63


def bomb(conn: socket.socket, _: bytes) -> None:
    conn.sendall(response(200, gzip_bomb(), "Content-Encoding: gzip"))


def endless(conn: socket.socket, _: bytes) -> None:
    conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"10000\r\n" + b"x" * 0x10000 + b"\r\n"
    for _step in range(4096):  # 256 MiB at most, far past the limit
        conn.sendall(chunk)


CHILD = """
import sys, tracemalloc
from quillon.accounts import AccessToken, Client, NO_RETRY, ResponseTooLargeError
with Client(client_id="cid", token=AccessToken("tok-12345"), base_url=sys.argv[1],
            retry=NO_RETRY, timeout=10.0, max_response_bytes=int(sys.argv[2])) as client:
    tracemalloc.start()
    try:
        client.list_accounts(nit="1234567")
    except ResponseTooLargeError as exc:
        print(exc.limit, tracemalloc.get_traced_memory()[1])
"""


@pytest.mark.parametrize("answer", [bomb, endless], ids=["gzip bomb", "endless stream"])
def test_an_oversized_answer_stops_at_the_limit_with_bounded_memory(
    answer: Callable[[socket.socket, bytes], None],
) -> None:
    limit = 4 << 20
    with RawServer(answer, connections=1) as server:
        done = subprocess.run(
            [sys.executable, "-c", CHILD, server.url, str(limit)],
            capture_output=True,
            text=True,
            timeout=60,
        )
    assert done.returncode == 0, done.stderr
    reported, peak = map(int, done.stdout.split())
    assert reported == limit
    assert peak < 2 * limit, peak  # what was read, plus one step of inflation


LISTING = (
    b'{"code":"00","data":{"nit":"1234567","nombreComercio":"Comercial","establecimientos":'
    b'[{"idEstablecimiento":15,"nombreEstablecimiento":"Centro","cuentas":'
    b'[{"numeroCuenta":"10000001","alias":"Caja","estado":"ACTIVA"}]}]}}'
)


@pytest.mark.parametrize(("encoding", "wbits"), [("gzip", 31), ("deflate", -15)])
def test_compressed_answers_are_read_in_any_pieces(encoding: str, wbits: int) -> None:
    packer = zlib.compressobj(9, zlib.DEFLATED, wbits)
    packed = packer.compress(LISTING) + packer.flush()

    def trickle(conn: socket.socket, _: bytes) -> None:
        conn.sendall(
            b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
            + f"Content-Encoding: {encoding}\r\n\r\n".encode()
        )
        for i in range(0, len(packed), 7):
            piece = packed[i : i + 7]
            conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
        conn.sendall(b"0\r\n\r\n")

    with RawServer(trickle) as server, client(server.url) as c:
        listing = c.list_accounts(nit=NIT)
    assert [a.number for a in listing.accounts()] == ["10000001"]


@pytest.mark.parametrize("value", ["\u00b2", "9" * 5000])
def test_an_unreadable_retry_after_is_ignored(value: str) -> None:
    def unavailable(conn: socket.socket, _: bytes) -> None:
        conn.sendall(response(503, b"{}", f"Retry-After: {value}"))

    with RawServer(unavailable) as server, client(server.url, retry=FAST) as c:
        with pytest.raises(ApiError) as raised:
            c.list_accounts(nit=NIT)
        assert raised.value.status == 503
        assert len(server.requests) == 2  # retried after the computed backoff


@pytest.mark.parametrize("status", [302, 307])
def test_redirects_are_never_followed_even_by_a_lent_client_that_would(status: int) -> None:
    with RawServer(lambda conn, _: send(conn, response(200, b"{}"))) as elsewhere:

        def redirect(conn: socket.socket, _: bytes) -> None:
            conn.sendall(response(status, b"", f"Location: {elsewhere.url}/steal"))

        with (
            RawServer(redirect) as server,
            httpx.Client(follow_redirects=True) as http,
            client(server.url, http_client=http) as c,
            pytest.raises(ApiError) as raised,
        ):
            c.create_accounts(nit=NIT, establishment_id=15, accounts=NEW)
    assert raised.value.status == status
    assert (len(server.requests), elsewhere.requests) == (1, [])


def nothing_sent(conn: socket.socket, _: bytes) -> None:
    raise AssertionError("nothing should have been sent")


@pytest.mark.parametrize(
    ("options", "field", "secret"),
    [
        ({"token": AccessToken("\t" + TOKEN)}, "access_token", TOKEN),
        ({"token": AccessToken(TOKEN + "\u00e9")}, "access_token", TOKEN),
        ({"token": lambda: AccessToken(TOKEN + "\x7f")}, "access_token", TOKEN),
        ({"client_id": "cl\u00efent-id"}, "client_id", "cl\u00efent-id"),
        ({"base_url": "http://user:SECRET-pw@127.0.0.1:9"}, "base_url", "SECRET-pw"),
        ({"base_url": "http://127.0.0.1:9/x\r\nInjected: 1"}, "base_url", "Injected"),
        ({"base_url": "ftp://127.0.0.1:9"}, "base_url", None),
    ],
)
def test_unsafe_credentials_and_urls_are_refused_unshown(
    options: dict[str, Any],
    field: str,
    secret: str | None,
    caplog: pytest.LogCaptureFixture,
) -> None:
    with RawServer(nothing_sent, lifetime=2.0) as server, caplog.at_level("DEBUG"):
        with pytest.raises(ValidationError) as raised, client(server.url, **options) as c:
            c.list_accounts(nit=NIT)
        assert server.requests == []
    assert raised.value.field == field
    shown = [str(raised.value), repr(raised.value), repr(raised.value.args), caplog.text]
    assert secret is None or not any(secret in text for text in shown)


ODD_TOKEN = 'T0K"EN/ab+cd=ef\\gh ij'  # characters that escapes rewrite
SLASHED = "Qz/9+Kx/Lm=Wp~Rt-5"  # "/" and "+" are what writers escape in the most ways


@pytest.mark.parametrize(
    ("token", "page"),
    [
        # A page that is not JSON is shown by its first 200 characters, which
        # end here with the first 24 of the token's 25.
        (TOKEN, "<html>" + "x" * 170 + "Bearer " + TOKEN + "</html>"),
        (ODD_TOKEN, f"<a href='/login?t={urllib.parse.quote(ODD_TOKEN, safe='')}'>"),
        (ODD_TOKEN, f"refused header {ODD_TOKEN.encode()!r}"),
        (ODD_TOKEN, json.dumps({"echo": ODD_TOKEN})[:-1]),  # JSON escapes, cut short
        (SLASHED, json.dumps({"message": SLASHED}).replace("/", "\\/")),
        (SLASHED, f"token {urllib.parse.quote(SLASHED)} refused"),  # keeping "/"
        (SLASHED, SLASHED.replace("/", "%2f", 1).replace("+", "\\u002B").replace("=", "%3D")),
    ],
    ids=["cut", "percent-encoded", "as bytes", "JSON-escaped", "slash", "quote", "mixed"],
)
def test_an_echoed_token_is_masked_in_any_form(token: str, page: str) -> None:
    def echo(conn: socket.socket, _: bytes) -> None:
        conn.sendall(response(503, page.encode(), f"Retry-After: {'9' * 50} {page[-60:]}"))

    with (
        RawServer(echo) as server,
        client(server.url, token=AccessToken(token)) as c,
        pytest.raises(ApiError) as raised,
    ):
        c.list_accounts(nit=NIT)
    err, copy = raised.value, pickle.loads(pickle.dumps(raised.value))
    shown = [str(err), repr(err), repr(err.args), repr(copy.__dict__), str(err.body_preview)]
    assert "***" in str(err.retry_after)  # masked before it is cut to 100 characters
    assert not any(token[i : i + 5] in text for text in shown for i in range(len(token) - 4))


def test_long_gateway_texts_are_shortened() -> None:
    body = json.dumps({"code": "05", "errorMessage": "A" * 200_000}).encode()
    with (
        RawServer(lambda conn, _: send(conn, response(400, body))) as server,
        client(server.url) as c,
        pytest.raises(ApiError) as raised,
    ):
        c.list_accounts(nit=NIT)
    assert len(raised.value.message) < 1100


STATUS = {"account_number": "12345678", "status": "frozen", "reason": "r"}
NEW = [{"alias": "a", "category": "b"}]


@pytest.mark.parametrize(
    ("method", "kwargs", "field"),
    [
        ("set_status", {"changes": [STATUS]}, "changes.status"),
        ("list_accounts", {"nit": 1234567}, "nit"),
        ("create_accounts", {"establishment_id": 2**64, "accounts": NEW}, "establishment_id"),
    ],
)
def test_caller_mistakes_are_validation_errors_naming_the_field(
    method: str,
    kwargs: dict[str, Any],
    field: str,
) -> None:
    with RawServer(nothing_sent, lifetime=2.0) as server, client(server.url) as c:
        args = {"nit": NIT} | kwargs
        with pytest.raises(ValidationError) as raised:
            getattr(c, method)(**args)
        assert server.requests == []
    assert raised.value.field == field
    if "status" in field:
        assert "active, blocked, suspended, closed" in raised.value.message


@pytest.mark.parametrize(
    "error",
    [
        ApiError("busy", status=503, errors=[ApiFieldError("f", "m", "E1")], retryable=True),
        TransportError("reset", sent=True, retryable=True),
        ResponseTooLargeError("big", limit=10),
    ],
    ids=type,
)
def test_exceptions_pickle_with_every_member(error: QuillonError) -> None:
    if isinstance(error, ApiError):
        error.retry_after = "7"
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is type(error)
    assert (copy.to_dict(), str(copy), copy.args) == (error.to_dict(), str(error), error.args)
    assert copy.__dict__ == error.__dict__


@pytest.mark.parametrize(
    ("answer", "error"),
    [
        (
            lambda conn, _: send(conn, response(307, b"", "Location: http://127.0.0.1:9/x")),
            ApiError,
        ),
        (endless, ResponseTooLargeError),
        (CONNECTION_FAULTS["bad gzip"], TransportError),
    ],
    ids=["redirect", "endless stream", "bad gzip"],
)
def test_the_token_endpoint_is_held_to_the_same_bounds(
    answer: Callable[[socket.socket, bytes], None],
    error: type[QuillonError],
) -> None:
    with (
        httpx.Client(follow_redirects=True) as lent,
        RawServer(answer) as server,
        ClientCredentials(
            token_url=server.url + "/oauth/token",
            client_id="cid",
            client_secret="sec-12345",
            http_client=lent,
        ) as tokens,
        pytest.raises(error),
    ):
        tokens()


def test_the_lent_http_client_s_cookies_and_hooks_keep_working() -> None:
    def answer(conn: socket.socket, _: bytes) -> None:
        conn.sendall(
            response(200, LISTING, "Set-Cookie: affinity=node-2; Path=/", "Connection: close")
        )

    seen: list[str | None] = []
    hooks = {"request": [lambda request: seen.append(request.headers.get("client_id"))]}
    with (
        RawServer(answer) as server,
        httpx.Client(event_hooks=hooks) as http,
        client(server.url, http_client=http) as c,
    ):
        for _ in range(2):
            assert c.list_accounts(nit=NIT).nit == NIT
    first, second = (request.lower() for request in server.requests)
    assert b"\r\ncookie:" not in first
    assert b"\r\ncookie: affinity=node-2\r\n" in second
    assert seen == ["cid", "cid"]
