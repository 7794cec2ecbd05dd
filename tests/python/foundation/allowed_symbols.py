"""Checks of the symbols read from the built files against a table of allowed names, each row a
regular expression with its reason: every name needs a row, and every row a name."""
import re


def check_against_table(found, table, table_name, what, remedy):
    """Fails on each (file, name) of `found` that no row of `table` (named `table_name`) matches,
    listing them as `what` with the `remedy`; then on the rows that match none of them."""
    unexplained, used = [], set()
    for file, name in found:
        rows = [pattern for pattern in table if re.fullmatch(pattern, name)]
        used.update(rows)
        if not rows:
            unexplained.append(f"{file}: {name}")
    assert not unexplained, (
        f"{what} ({remedy}, or name them in {table_name} with the reason):\n"
        + "\n".join(unexplained))
    stale = sorted(set(table) - used)
    assert not stale, f"rows of {table_name} that match nothing any more (remove them): {stale}"
