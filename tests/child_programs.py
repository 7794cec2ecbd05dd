"""The programs that tests hand to a child interpreter, checked before it starts.

A name that a program never defines fails only when its line runs: a line that runs only when a
wait loops once, or a thread is late, passes on an idle machine and fails on a busy one. So every
start of a Python child through process_ends compiles the program (the text after "-c", or the
script file) and refuses one that reads a name it never defines, on any machine, before it runs.

Only undefined names count (pyflakes' undefined-name findings); an unused import or variable in a
child program is no fault of this kind. A program run with names made ready for it (put into
builtins by a module it imports, say) gets them through `given` at its start: precisely those
names, for that program alone."""
import ast
import functools
import os
import re
import sys


class UndefinedNames(AssertionError):
    """A child program reads a name that it never defines (or cannot be compiled)."""


@functools.cache
def _pyflakes():
    """(the checker class, the findings that count). pyflakes is loaded at the first program
    checked: a start of any other program (a test binary run by tests/run_within_bounds.py, once
    per C++ test) does not pay for it."""
    import pyflakes.checker
    import pyflakes.messages

    class _Checker(pyflakes.checker.Checker):
        """pyflakes' checker, where a name that a scope binds and later deletes (`del x`) stays
        defined for a function or lambda of that scope written before the `del`: pyflakes checks
        function bodies once their scope is done, when the name is gone already, but the program
        calls them before. A read after the `del`, or in the scope of the `del` itself, still
        counts."""

        def handleNodeDelete(self, node):
            name = pyflakes.checker.getNodeName(node)
            if name:
                vars(self.scope).setdefault("deleted_at", {}).setdefault(name, node.lineno)
            super().handleNodeDelete(node)

        def report(self, message_class, *args, **kwargs):
            if message_class is pyflakes.messages.UndefinedName:
                node, name = args
                if any(node.lineno < vars(scope).get("deleted_at", {}).get(name, 0)
                       for scope in self.scopeStack[:-1]):
                    return
            super().report(message_class, *args, **kwargs)

    _FINDINGS = (pyflakes.messages.UndefinedName, pyflakes.messages.UndefinedLocal,
                 pyflakes.messages.UndefinedExport)
    return _Checker, _FINDINGS


def undefined_names(source, given=(), filename="<child program>"):
    """["line N: undefined name 'x'", ...]: the names `source` reads and never defines, with the
    names in `given` counted as defined. SyntaxError when it does not compile."""
    checker_class, findings = _pyflakes()
    tree = ast.parse(source, filename)
    checker = checker_class(tree, filename, builtins=set(given))
    lines = source.splitlines()
    return [f"line {m.lineno}: {m.message % m.message_args}: {lines[m.lineno - 1].strip()}"
            for m in sorted(checker.messages, key=lambda m: (m.lineno, m.col))
            if isinstance(m, findings)]


@functools.lru_cache(maxsize=64)
def _findings(source, given, filename):
    try:
        return undefined_names(source, given, filename)
    except SyntaxError as error:
        return [f"it does not compile: {error}"]


def check(source, given=(), filename="<child program>"):
    """Raises UndefinedNames when `source` does not compile or reads a name that it never
    defines (undefined_names). A program started again and again (a harness's child script) is
    checked once."""
    found = _findings(source, tuple(sorted(given)), filename)
    if found:
        raise UndefinedNames(f"the child program {filename} cannot run as written:\n  "
                             + "\n  ".join(found) + "\n--- the program ---\n" + source)


_PYTHON = re.compile(r"python3?(\.\d+)?")


def is_python(program):
    """Whether `program` (argv[0]) names a Python interpreter."""
    return bool(_PYTHON.fullmatch(os.path.basename(str(program)))) or (
        os.path.realpath(str(program)) == os.path.realpath(sys.executable))


def program_of(argv, cwd=None):
    """(source, filename) of the program that `argv` runs when it starts a Python interpreter:
    the text after "-c", or the script file's text; None for any other start, and for a module
    (-m), an interactive interpreter or a missing file, whose program is no text the test hands
    over."""
    if isinstance(argv, (str, bytes, os.PathLike)) or not argv or not is_python(argv[0]):
        return None
    args = [str(a) for a in argv[1:]]
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "-" or not arg.startswith("-"):
            break
        if arg == "--":
            i += 1
            break
        for at, flag in enumerate(arg[1:], 2):
            if flag in "cmXW":  # takes the rest of the option, else the next argument
                value = arg[at:] or (args[i + 1] if i + 1 < len(args) else "")
                i += 0 if arg[at:] else 1
                if flag == "c":
                    return value, "<-c program>"
                if flag == "m":
                    return None
                break
        i += 1
    if i >= len(args) or args[i] == "-":
        return None
    path = os.path.join(str(cwd or ""), args[i])
    if not os.path.isfile(path):  # the interpreter says so itself
        return None
    with open(path, encoding="utf-8") as f:
        return f.read(), args[i]


def check_start(argv, given=(), cwd=None):
    """check() of the program that `argv` starts, if it starts a Python program (program_of)."""
    program = program_of(argv, cwd)
    if program is not None:
        check(program[0], given, program[1])

