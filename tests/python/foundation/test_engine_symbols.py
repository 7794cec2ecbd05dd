"""The package's modules call only the engine's interface, so that they load against the engine
itself and not only against the stand-in (libkinevo).

What the modules share among themselves (the exit wait, the log traps) is the project's own, in
libkv_process; a private function of the stand-in that a module used would leave that module with an
undefined symbol beside the engine ("undefined symbol" at import). This reads, with nm, the engine
symbols that the three modules and libkv_process take from libkinevo, and fails on any that the
table below does not allow with its reason. What the stand-in exports beyond that interface is its
own, for its Python package and its tests, and is named in a second table."""
import re
import shutil
from pathlib import Path

import kinevo
import pytest
from allowed_symbols import check_against_table

import process_ends

PACKAGE = Path(kinevo.__file__).parent
DELIVERABLES = ["_studio", "_batch", "_callbacks", "libkv_process"]

# The engine's interface that the deliverables may call, each with its reason.
INTERFACE = {
    r"kv_\w+": "the engine's model and state functions",
    r"kvv_\w+": "its visualisation functions",
    r"kvu_\w+": "its utilities and messages, and the user hooks kvu_user_warning and the others",
    r"kvp_\w+": "its resource-provider registry",
    r"kvb_\w+": "its batch interface",
    r"kvcb_\w+": "its process-wide callback slots",
    r"kv[A-Z]+STRING": "its name tables (of topics, flags and the like), which the Studio shows",
    r"_kvPRIVATE_setTlsLogHandler": ("its per-thread log handler: the batch trap (and every log "
                                     "trap, libkv_process) installs its handler for one call"),
    r"_kvPRIVATE_getGlobalLogHandler": ("the process-wide log handler, where a trap hands records "
                                        "when the thread has no handler of its own"),
}

# What the stand-in exports beyond the interface: its own, which no deliverable calls.
STAND_IN_OWN = {
    r"kvtest_\w+": "the stand-in's test knobs",
    r"_kvPRIVATE_(register|unregister|find)Wrapper": (
        "the stand-in's Python package (_structs): the wrapper object of each raw model and data"),
}


def dynamic_symbols(path, which):
    """The names of the dynamic symbols of `path` that nm lists with `which`."""
    out = process_ends.run(["nm", "-D", which, str(path)], capture_output=True, text=True,
                           check=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}


def engine_exports():
    return dynamic_symbols(PACKAGE / "libkinevo.so", "--defined-only")


def matching(table, name):
    return [pattern for pattern in table if re.fullmatch(pattern, name)]


@pytest.fixture(autouse=True)
def nm_present():
    if shutil.which("nm") is None:
        pytest.fail("nm (binutils) is needed to read the built modules")


def test_the_modules_and_their_shared_library_call_only_the_engines_interface():
    engine = engine_exports()
    found = []
    for name in DELIVERABLES:
        [path] = PACKAGE.glob(f"{name}.*so")
        found += [(path.name, symbol)
                  for symbol in sorted(dynamic_symbols(path, "--undefined-only") & engine)]
    check_against_table(found, INTERFACE, "INTERFACE", "engine symbols outside its interface",
                        "move what the modules share into libkv_process")


def test_what_the_stand_in_exports_beyond_the_interface_is_its_own():
    # C names only: C++ names (_Z...) are template code and type information that the library
    # leaves visible, and names of two underscores the toolchain's (the sanitizer's __odr_asan.*).
    found = [("libkinevo.so", symbol) for symbol in sorted(engine_exports())
             if not symbol.startswith(("_Z", "__")) and not matching(INTERFACE, symbol)]
    check_against_table(found, STAND_IN_OWN, "STAND_IN_OWN",
                        "exports that are neither the engine's interface nor the stand-in's own",
                        "remove them")
