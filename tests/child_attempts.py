"""Calls tried one after another in a child interpreter, where a call may end the process.

`ATTEMPT` is child source defining `attempt(name, call)`, which prints one line per call: the name,
then "accepted" or the type of the exception raised, then the exception's text with its spaces as
underscores. `attempt_outcomes` reads those lines back from the child's output."""

ATTEMPT = """
def attempt(name, call):
    try:
        call()
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, str(e).replace(" ", "_"))
"""


def attempt_outcomes(output, kinds=None):
    """{name: (outcome, text)} of the lines `attempt` printed; with `kinds`, only lines whose
    outcome is one of them."""
    found = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 2 and (kinds is None or parts[1] in kinds):
            found[parts[0]] = (parts[1], " ".join(parts[2:]).replace("_", " "))
    return found
