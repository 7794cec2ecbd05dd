"""Shows what the build produced: the modules of the kinevo package and the assets beside them."""
import importlib
import pathlib
import sys


def main() -> int:
    try:
        import kinevo
    except ImportError as exc:
        print(f"the kinevo package is not built: {exc}", file=sys.stderr)
        return 1
    pkg = pathlib.Path(kinevo.__file__).parent
    print(f"kinevo package: {pkg}")
    for name in ("_structs", "_callbacks", "_batch", "_studio"):
        try:
            importlib.import_module(f"kinevo.{name}")
            print(f"  {name}: ok")
        except ImportError as exc:
            print(f"  {name}: not built ({exc})")
    assets = pkg / "assets"
    if assets.is_dir():
        files = sorted(p.relative_to(assets) for p in assets.rglob("*") if p.is_file())
        print(f"assets: {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
