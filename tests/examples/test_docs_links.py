"""The Markdown pages' relative links name files of the tree, and the README's model section links
the model format's reference (the reader reaches it in one step)."""
import re
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
PAGES = sorted([*REPO.glob("*.md"), *(REPO / "docs").glob("*.md"),
                *(page for top in ("bench", "platform", "studio", "tools")
                  for page in (REPO / top).rglob("*.md"))])


def links(page):
    """The link targets of `page` that are paths in the tree (no URL, no anchor of the page)."""
    return [target.split("#")[0] for target in re.findall(r"\]\(([^)\s]+)\)", page.read_text())
            if not re.match(r"[a-z]+:", target) and not target.startswith("#")]


def test_relative_links_name_files_of_the_tree():
    broken = [(str(page.relative_to(REPO)), target) for page in PAGES for target in links(page)
              if not (page.parent / target).exists()]
    assert not broken


def test_the_readme_model_section_links_the_model_format():
    text = (REPO / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## A model: load and step$(.*?)^## ", text, re.M | re.S).group(1)
    assert "(platform/kinevo/models/README.md)" in section
