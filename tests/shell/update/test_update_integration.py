"""The updater against a fake update server on 127.0.0.1 with TLS from a CA made for this run.

The C++ harness (built next to the other shell tests) runs the real check and install code with
libcurl, minisign verification and the package handling; the page, the launcher and the process
exit are recorded, and the agent is a real child process. Keys and certificates are made per run.
"""

import json
import pathlib

import pytest

import process_ends
from update_test_support import HARNESS, FakeUpdateServer, PlainPackageServer, keygen, make_ca_and_server_cert, sign

ELLIPSIS = "\u2026"


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    d = tmp_path_factory.mktemp("pki")
    make_ca_and_server_cert(d)
    keygen(d)
    return d


@pytest.fixture
def server(pki):
    s = FakeUpdateServer(pki)
    yield s
    s.close()


CHECK_PATH = "/v1/desktop/update/linux/x86_64/0.2.7"


def publish(server, pki, tmp_path, package, *, version="0.2.8", signed_version="0.2.8", notes=None,
            served=None, package_status=200, delay=0):
    """Announces `version` and serves `package` (or `served` in its place) under /pkg. With
    signed_version None the trusted comment names no version."""
    comment = "timestamp:1\tfile:pkg" + ("" if signed_version is None else f"\tversion:{signed_version}")
    desc = {"version": version, "platforms": {"linux-x86_64": {
        "url": server.url("/pkg"), "signature": sign(pki, package, comment, tmp_path)}}}
    if notes is not None:
        desc["notes"] = notes
    server.routes[CHECK_PATH] = [(200, json.dumps(desc).encode(), 0)]
    server.routes["/pkg"] = [(package_status, package if served is None else served, delay)]


def run(pki, server, tmp_path, steps, ca_file=None, launch_args=(), **limits):
    temp_root = tmp_path / "updates"
    temp_root.mkdir(exist_ok=True)
    cfg = {
        "endpoints": [server.url("/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}")],
        "public_key": (pki / "public.b64").read_text(),
        "ca_file": str(ca_file or pki / "ca.pem"),
        "current_version": "0.2.7",
        "temp_root": str(temp_root),
        "timeout_s": 10,
        "steps": steps,
        "launch_args": list(launch_args),
        **limits,
    }
    cfg_file = tmp_path / "harness.json"
    cfg_file.write_text(json.dumps(cfg))
    out = process_ends.run([str(HARNESS), "run", str(cfg_file)], check=True, capture_output=True,
                           text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def scripts(events):
    return [e["script"] for e in events if e["event"] == "eval"]


def names(events):
    return [e["event"] for e in events]


def js_string(text):
    """The single-quoted literal the shell writes: apostrophes arrive blanked, and what would end
    the literal early is escaped."""
    escaped = text.replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n").replace("\r", "\\r")
    return "'" + escaped + "'"


def failed_script(text):
    return "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed(" + js_string(text.replace("'", " ")) + ");"


DOWNLOADING = ("window.__orvaneUpdateProgress && window.__orvaneUpdateProgress('Downloading the update"
               + ELLIPSIS + "');")
INSTALLING = ("window.__orvaneUpdateProgress && window.__orvaneUpdateProgress('Installing; Orvane restarts by itself"
              + ELLIPSIS + "');")


def test_check_calls_the_hook_with_version_and_notes(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ", version="v0.2.8", notes="Faster start.\nIt's \"new\"\\")
    events = run(pki, server, tmp_path, ["check"])
    assert scripts(events) == [
        "window.__orvaneUpdate && window.__orvaneUpdate('0.2.8', 'Faster start. It s \"new\" ');"]
    assert events[-1]["pending"]["version"] == "0.2.8"


def test_no_update_keeps_the_pending_record(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ")
    server.routes[CHECK_PATH].append((204, b"", 0))
    events = run(pki, server, tmp_path, ["check", "check"])
    done = [e for e in events if e["event"] == "step_done"]
    assert [d["pending"]["version"] for d in done] == ["0.2.8", "0.2.8"]
    assert len(scripts(events)) == 1
    assert server.hits == [CHECK_PATH, CHECK_PATH]


def test_failing_package_server_reports_and_the_agent_lives_on(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ", package_status=404)
    events = run(pki, server, tmp_path, ["check", "install", "install"])
    expected = failed_script("`Download request failed with status: 404 Not Found`")
    assert scripts(events)[1:] == [DOWNLOADING, expected, DOWNLOADING, expected]  # a retry uses the same record
    assert "stop_agent" not in names(events)
    done = [e for e in events if e["event"] == "step_done"]
    assert all(d["agent_running"] for d in done)
    assert done[-1]["pending"]["version"] == "0.2.8"


def test_unreachable_servers(pki, server, tmp_path):
    # The package host refuses connections: the client's own text reaches the page.
    publish(server, pki, tmp_path, b"MZ")
    closed = FakeUpdateServer(pki)
    closed.close()
    desc = json.loads(server.routes[CHECK_PATH][0][1])
    desc["platforms"]["linux-x86_64"]["url"] = closed.url("/pkg")
    server.routes[CHECK_PATH] = [(200, json.dumps(desc).encode(), 0)]
    events = run(pki, server, tmp_path, ["check", "install"])
    failure = scripts(events)[-1]
    assert failure.startswith("window.__orvaneUpdateFailed && window.__orvaneUpdateFailed(")
    assert str(closed.port) in failure
    assert events[-1]["agent_running"] and events[-1]["pending"]["version"] == "0.2.8"

    # The update server itself is gone: the check changes nothing and shows nothing.
    server.close()
    events = run(pki, server, tmp_path, ["check", "install"])
    assert scripts(events) == [] and events[-1]["pending"] is None and events[-1]["agent_running"]


def test_bad_signature_installs_nothing(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ the real installer", served=b"MZ something else")
    events = run(pki, server, tmp_path, ["check", "install"])
    assert scripts(events)[-1] == failed_script("The signature verification failed")
    assert "launch" not in names(events) and "stop_agent" not in names(events)
    assert events[-1]["agent_running"] and events[-1]["pending"]["version"] == "0.2.8"
    assert list((tmp_path / "updates").iterdir()) == []


def test_signed_version_must_match_the_announced_one(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ", version="0.2.8", signed_version="0.2.9")
    events = run(pki, server, tmp_path, ["check", "install"])
    assert scripts(events)[-1] == failed_script(
        "The update was signed for version 0.2.9 but the update endpoint announced version 0.2.8. The endpoint "
        "response may have been tampered with to force installing a different release.")
    assert "launch" not in names(events)


def test_release_signed_without_a_version_installs(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ unversioned", signed_version=None)
    events = run(pki, server, tmp_path, ["check", "install"])
    assert not any("__orvaneUpdateFailed(" in s for s in scripts(events))
    launch = next(e for e in events if e["event"] == "launch")
    assert pathlib.Path(launch["path"]).read_bytes() == b"MZ unversioned"


def test_good_package_reaches_the_launcher_after_the_agent_stopped(pki, server, tmp_path):
    package = b"MZ\x90\x00 installer bytes"
    publish(server, pki, tmp_path, package)
    events = run(pki, server, tmp_path, ["check", "install"], launch_args=["a", "b"])
    seq = names(events)
    assert seq.index("stop_agent") < seq.index("launch") < seq.index("exit")
    launch = next(e for e in events if e["event"] == "launch")
    assert launch["words"] == ["/P", "/UPDATE", "/R", "/ARGS", "a", "b"]
    assert launch["kind"] == "nsis" and not launch["agent_running"]
    path = pathlib.Path(launch["path"])
    assert path.name == "Orvane Desktop-0.2.8-installer.exe"
    assert path.parent.name.startswith("Orvane Desktop-0.2.8-updater-")
    assert path.read_bytes() == package
    assert next(e for e in events if e["event"] == "exit")["code"] == 0
    assert scripts(events)[1:] == [DOWNLOADING, INSTALLING]


def test_two_install_requests_start_one_download(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ", delay=0.5)
    events = run(pki, server, tmp_path, ["check", "install_twice"])
    assert next(e for e in events if e["event"] == "requests")["started"] == [True, False]
    assert server.hits.count("/pkg") == 1
    assert scripts(events).count(DOWNLOADING) == 1
    assert names(events).count("launch") == 1


def test_only_the_configured_trust_is_accepted(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ")
    other = tmp_path / "other"
    other.mkdir()
    make_ca_and_server_cert(other)
    events = run(pki, server, tmp_path, ["check"], ca_file=other / "ca.pem")
    assert scripts(events) == [] and events[-1]["pending"] is None


def announce_at(server, url):
    """Points the published description's package at `url`."""
    desc = json.loads(server.routes[CHECK_PATH][0][1])
    desc["platforms"]["linux-x86_64"]["url"] = url
    server.routes[CHECK_PATH] = [(200, json.dumps(desc).encode(), 0)]


@pytest.mark.parametrize("signed_version", ["0.2.8", None])
def test_plain_http_packages_are_fetched_like_https_ones(pki, server, tmp_path, signed_version):
    # The description comes over https with the signature, which binds the bytes: any valid
    # signature will do, with or without a signed version.
    package = b"MZ over plain http"
    plain = PlainPackageServer(package)
    try:
        publish(server, pki, tmp_path, package, signed_version=signed_version)
        announce_at(server, plain.url)
        events = run(pki, server, tmp_path, ["check", "install"])
    finally:
        plain.close()
    assert scripts(events)[0].startswith("window.__orvaneUpdate && window.__orvaneUpdate('0.2.8'")
    assert plain.hits == ["/pkg"]
    assert not any("__orvaneUpdateFailed(" in s for s in scripts(events))
    launch = next(e for e in events if e["event"] == "launch")
    assert pathlib.Path(launch["path"]).read_bytes() == package


def test_other_schemes_are_announced_and_fail_to_the_page(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ", signed_version=None)
    announce_at(server, "ftp://127.0.0.1:9/pkg")
    events = run(pki, server, tmp_path, ["check", "install"])
    announced, downloading, failure = scripts(events)
    assert announced.startswith("window.__orvaneUpdate && window.__orvaneUpdate('0.2.8'")
    assert downloading == DOWNLOADING
    # The HTTP client's own text: it fetches http and https only.
    assert failure.startswith("window.__orvaneUpdateFailed && window.__orvaneUpdateFailed('Protocol")
    assert "ftp" in failure
    assert "launch" not in names(events) and "stop_agent" not in names(events)
    assert events[-1]["agent_running"] and events[-1]["pending"]["url"] == "ftp://127.0.0.1:9/pkg"


@pytest.mark.parametrize("redirects", [1, 10, 11])
def test_package_redirects_may_lead_to_plain_http(pki, server, tmp_path, redirects):
    # The signature from the https description binds the bytes, so an https package may be
    # redirected to http like an http one: at most 10 redirects, the last of them here to http.
    package = b"MZ behind redirects"
    plain = PlainPackageServer(package)
    try:
        publish(server, pki, tmp_path, package)
        hops = ["/pkg"] + [f"/hop{i}" for i in range(1, redirects)]
        for here, there in zip(hops, hops[1:] + [None]):
            server.routes[here] = [(302, b"", 0, {"Location": server.url(there) if there else plain.url})]
        events = run(pki, server, tmp_path, ["check", "install"])
    finally:
        plain.close()
    if redirects <= 10:
        assert plain.hits == ["/pkg"]
        assert not any("__orvaneUpdateFailed(" in s for s in scripts(events))
        launch = next(e for e in events if e["event"] == "launch")
        assert pathlib.Path(launch["path"]).read_bytes() == package
    else:
        assert scripts(events)[-1] == failed_script("Maximum (10) redirects followed")
        assert plain.hits == [] and "launch" not in names(events)
        assert events[-1]["agent_running"] and events[-1]["pending"]["version"] == "0.2.8"


def test_the_release_description_is_redirected_over_https_only(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ")
    description = server.routes[CHECK_PATH]
    server.routes["/moved"] = description
    server.routes[CHECK_PATH] = [(302, b"", 0, {"Location": server.url("/moved")})]
    events = run(pki, server, tmp_path, ["check"])
    assert scripts(events)[0].startswith("window.__orvaneUpdate && window.__orvaneUpdate('0.2.8'")

    # The same description behind a redirect to http is not read: no update is announced.
    plain = PlainPackageServer(description[0][1])
    try:
        server.routes[CHECK_PATH] = [(302, b"", 0, {"Location": plain.url})]
        events = run(pki, server, tmp_path, ["check"])
    finally:
        plain.close()
    assert plain.hits == []
    assert scripts(events) == [] and events[-1]["pending"] is None


def test_requests_carry_the_expected_headers(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ")
    run(pki, server, tmp_path, ["check", "install"])
    headers = {path: h for path, h in server.requests}
    assert headers[CHECK_PATH]["Accept"] == "application/json"
    assert headers["/pkg"]["Accept"] == "application/octet-stream"
    for h in headers.values():
        assert "Accept-Encoding" not in h
        name, _, version = h["User-Agent"].partition("/")
        assert name and version


def test_oversized_or_stalled_downloads_are_cut_off(pki, server, tmp_path):
    publish(server, pki, tmp_path, b"MZ" + b"x" * 5000)
    events = run(pki, server, tmp_path, ["check", "install"], max_body_bytes=4096)
    assert scripts(events)[-1] == failed_script("the response is larger than the limit of 4096 bytes")
    assert events[-1]["agent_running"] and events[-1]["pending"]["version"] == "0.2.8"

    publish(server, pki, tmp_path, b"MZ", delay=3)
    events = run(pki, server, tmp_path, ["check", "install"], timeout_s=1)
    assert "timed out" in scripts(events)[-1].lower()
    assert "launch" not in names(events) and events[-1]["pending"]["version"] == "0.2.8"
