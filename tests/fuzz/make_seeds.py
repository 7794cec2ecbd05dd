#!/usr/bin/env python3
"""Writes the seed inputs of the harnesses whose inputs are easier made by code than by hand:
update archives, minisign keys and signatures, release descriptions, versions, agent output,
settings texts with dock layouts and material packages. Run again to refresh them:

    tests/fuzz/make_seeds.py [compiled-material ...]

Material packages are taken from a build (build/python/kinevo/assets/*.filamat) when given.
"""
import base64
import hashlib
import io
import json
import pathlib
import shutil
import stat
import sys
import zipfile

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"


def write(harness, name, data):
    folder = SEEDS / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, payload, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3  # unix, so the mode bits are read
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, payload)
    return buffer.getvalue()


def archives():
    regular = stat.S_IFREG | 0o644
    write("update_archive_fuzzer", "zip_exe",
          zip_bytes([("README.txt", b"notes", regular), ("app-setup.exe", b"MZ" + b"\0" * 64, regular)]))
    write("update_archive_fuzzer", "zip_msi_nested",
          zip_bytes([("docs/app.exe", b"MZ", regular), ("app.msi", b"\xd0\xcf\x11\xe0" * 8, regular)]))
    write("update_archive_fuzzer", "zip_link",
          zip_bytes([("app.exe", b"/etc/passwd", stat.S_IFLNK | 0o777)]))
    write("update_archive_fuzzer", "zip_parent",
          zip_bytes([("../app.exe", b"MZ", regular)]))
    write("update_archive_fuzzer", "nsis", b"MZ\x90\x00" + bytes(range(60)))
    write("update_archive_fuzzer", "msi", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(24))


def minisign():
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

    secret = Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
    public = secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    key_id = bytes.fromhex("0e525b42e990c588")
    key_file = ("untrusted comment: minisign public key 88C590E9425B520E\n" +
                base64.b64encode(b"Ed" + key_id + public).decode() + "\n")

    def signature_file(data, comment, prehashed):
        message = hashlib.blake2b(data).digest() if prehashed else data
        sig = secret.sign(message)
        global_sig = secret.sign(sig + comment.encode())
        return ("untrusted comment: signature from minisign secret key\n" +
                base64.b64encode((b"ED" if prehashed else b"Ed") + key_id + sig).decode() + "\n" +
                "trusted comment: " + comment + "\n" + base64.b64encode(global_sig).decode() + "\n")

    package = b"MZ installer bytes"
    for name, comment, prehashed in [("prehashed", "timestamp:1700000000\tfile:app.exe\tversion:1.0.0", True),
                                     ("legacy", "timestamp:1700000000\tversion:v2.0.0-rc.1", False),
                                     ("no_version", "timestamp:1700000000\tfile:app.exe", True)]:
        text = key_file + "\0" + signature_file(package, comment, prehashed) + "\0"
        write("minisign_fuzzer", name, text.encode() + package)
    # The Base64 the configuration and the server hold, as the outer layer.
    outer = (base64.b64encode(key_file.encode()).decode() + "\0" +
             base64.b64encode(signature_file(package, "version:1.0.0", True).encode()).decode() + "\0")
    write("minisign_fuzzer", "outer_base64", outer.encode() + package)


def releases():
    flat = {"version": "v1.2.0", "notes": "fixes", "pub_date": "2024-03-01T12:00:00.5+01:00",
            "url": "https://example.invalid/app-1.2.0.zip", "signature": "c2ln"}
    platforms = {"name": "1.2.0-beta.2+7", "pub_date": "2024-02-29T23:59:60Z", "platforms": {
        "linux-x86_64": {"url": "https://example.invalid/a.zip", "signature": "c2ln"},
        "linux-x86_64-deb": {"url": "http://[::1]:8080/b.deb", "signature": "c2ln"}}}
    write("release_description_fuzzer", "flat", json.dumps(flat))
    write("release_description_fuzzer", "platforms", json.dumps(platforms))
    write("release_description_fuzzer", "rfc3339", "1999-12-31t23:59:59.123-08:30")


def versions():
    write("semver_fuzzer", "ranked", "1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-alpha.beta\n1.0.0-beta.11\n"
          "1.0.0-rc.1\n1.0.0\n1.0.0+001\n1.0.0+1\nv2.0.0\n18446744073709551615.0.0")
    write("semver_fuzzer", "bad", "01.2.3\n1.2\n1.2.3-\n1.2.3-01\n1.2.3+a..b\n18446744073709551616.0.0")


def agent_output():
    write("agent_output_fuzzer", "ready", "\x07starting\r\nORVANE_LOCAL_READY http://127.0.0.1:8765/\r\n"
          "ORVANE_LOCAL_READY  HTTP://LocalHost:80/app \u00a0\nORVANE_LOCAL_READY http://[::1]:9/x\n")
    write("agent_output_fuzzer", "refused", b"\x10ORVANE_LOCAL_READY https://127.0.0.1/\n"
          b"ORVANE_LOCAL_READY http://user@127.0.0.1/\nORVANE_LOCAL_READY http://127.0.0.1/\xff\n"
          b"ORVANE_LOCAL_READY http://example.com/")


def settings():
    default = ("Version=1\nSplit=X 0.15\nPane=0\nTab=Options\nSplit=X 0.7794118\n"
               "Split=Y 0.7488152\nSplit=X 0.5790094\nCentral=\nPane=0\nTab=Profiler\nPane=0\n"
               "Tab=Console\nSplit=Y 0.69984204\nPane=0\nTab=Explorer\nTab=Editor\nTab=Inspector\n"
               "Pane=0\nTab=Properties\n")
    rearranged = ("Version=1\nSplit=Y 0.25\nPane=1\nTab=Console\nTab=Inspector\nSplit=X 0.5\n"
                  "Central=\nPane=0\nTab=Options\n")
    write("settings_text_fuzzer", "dock_layout",
          "[Window][Options]\nPos=0,55\nSize=192,633\n\n[DockLayout][0x8B3D1F2A]\n" + default +
          "\n[DockLayout][0x00000002]\n" + rearranged + "\n[DockLayout][0x00000003]\nVersion=2\n"
          "Split=Z 7\n\n[Studio][UX]\ntheme=1\n")


def model_scenes():
    """Models for the model scene: every light type, cube and skybox textures, a reflective
    plane, labels' names, and the engine's own models (copied from platform/kinevo/models)."""
    models = pathlib.Path(__file__).resolve().parents[2] / "platform" / "kinevo" / "models"
    for path in sorted(models.glob("*.json")):
        write("model_scene_fuzzer", path.stem, path.read_bytes())
    lights = [{"name": f"l{i}", "type": kind, "pos": [0, 0, 3], "dir": [0, 0, -1],
               "castshadow": True, "cutoff": 30, "range": 5, "texture": "sky"}
              for i, kind in enumerate(["spot", "directional", "point", "image"])]
    scene = {
        "visual": {"quality": {"shadowsize": 1024, "numslices": 8, "numstacks": 8},
                   "map": {"haze": 0.3, "fogstart": 1, "fogend": 5}},
        "textures": [
            {"name": "sky", "type": "skybox", "builtin": "gradient", "width": 8, "height": 8,
             "rgb1": [0.4, 0.6, 0.8], "rgb2": [0, 0, 0]},
            {"name": "cube", "type": "cube", "builtin": "checker", "width": 4, "height": 4,
             "rgb1": [1, 0, 0], "rgb2": [0, 1, 0], "colorspace": "linear"},
            {"name": "grid", "type": "2d", "builtin": "checker", "width": 16, "height": 16,
             "rgb1": [0.2, 0.3, 0.4], "rgb2": [0.1, 0.2, 0.3], "colorspace": "srgb"}],
        "materials": [{"name": "mirror", "texture": "grid", "reflectance": 0.8},
                      {"name": "box", "texture": "cube", "rgba": [1, 1, 1, 0.5]}],
        "worldbody": {
            "geoms": [{"name": "floor", "type": "plane", "size": [2, 2, 0.1],
                       "material": "mirror"},
                      {"name": "wall", "type": "plane", "size": [1, 1, 0.1], "pos": [0, 2, 1],
                       "quat": [0.7071, 0.7071, 0, 0], "material": "mirror"}],
            "lights": lights,
            "cameras": [{"name": "c", "pos": [0, -3, 1], "fovy": 45}],
            "bodies": [{"name": "b", "pos": [0, 0, 1], "joints": [{"type": "free"}],
                        "geoms": [{"type": t, "size": [0.1, 0.1, 0.1], "material": "box"}
                                  for t in ["sphere", "capsule", "ellipsoid", "cylinder", "box"]],
                        "sites": [{"name": "s", "size": [0.02]}]}]},
    }
    write("model_scene_fuzzer", "lights_textures_reflections", json.dumps(scene, indent=1))
    # Built-in meshes past 16-bit indices: the box of 110 quads, the cone, sphere, domes and tube
    # of 256 x 256.
    fine = {"visual": {"quality": {"numquads": 110, "numslices": 256, "numstacks": 256}},
            "worldbody": {"geoms": [{"type": t, "size": [0.1, 0.1, 0.1], "pos": [0.3 * i, 0, 0]}
                                    for i, t in enumerate(["box", "sphere", "capsule",
                                                           "cylinder", "plane"])]}}
    write("model_scene_fuzzer", "fine_builtin_meshes", json.dumps(fine, indent=1))


def image_uploads():
    """Image uploads: id (8 bytes), width, height (4 bytes each), bytes per pixel, pixels."""
    import struct

    for name, (width, height, bpp, count) in {
            "rgba_4x4": (4, 4, 4, 64), "rgb_3x2": (3, 2, 3, 18), "short": (8, 8, 4, 100),
            "huge_sides": (1 << 30, 1 << 30, 4, 16), "negative": (-1, 5, 3, 15),
            "two_bpp": (2, 2, 2, 8), "rgba_bpp_zero": (4, 4, 0, 64),
            "empty_huge_sides": (1 << 30, 1 << 30, 4, 0)}.items():
        header = struct.pack("<QiiB", 1, width, height, bpp & 0xFF)
        write("image_upload_fuzzer", name, header + bytes(range(256)) * (count // 256)
              + bytes(range(count % 256)))


def imgui_settings():
    """Settings files as the Studio writes them: Dear ImGui's sections and the Studio's."""
    write("imgui_settings_fuzzer", "studio", (
        "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n"
        "[Window][Physics]\nPos=0,19\nSize=300,700\nCollapsed=1\n\n"
        "[Window][Watch]\nPos=900,19\nSize=500,300\n\n"
        "[Table][0x8F2A1C3B,4]\nRefScale=13\nColumn 0  Width=80 Sort=0v\n"
        "Column 1  Weight=1.0 Visible=0 Order=3\nColumn 2  Width=40\n\n"
        "[Studio][UX]\ntheme=1\n\n[Studio][Other]\nkey=value\n"))
    write("imgui_settings_fuzzer", "odd_values", (
        "[Window][Simulation]\nPos=-2147483648,99999999\nSize=0,-5\nCollapsed=7\n\n"
        "[Table][0xFFFFFFFF,64]\nColumn 63 Width=-1 Order=99 Sort=9^\n\n"
        "[Studio][UX]\ntheme=99999999999\n"))
    # What newer and docking versions of Dear ImGui write, and Dear ImGui's rewrite of the
    # harness's table (0x16566CE7: "fields" in "Watch") with columns that have no order.
    write("imgui_settings_fuzzer", "dear_imgui_rewrite", (
        "[Window][Physics]\nPos=0,19\nSize=300,700\nCollapsed=0\nDockId=0x00000001,0\n\n"
        "[Window][Watch]\nViewportPos=100,100\nViewportId=0x12345678\nPos=900,19\nSize=500,300\n"
        "no key here\n\n"
        "[Table][0x16566CE7,4]\nRefScale=13\nColumn 0  Width=40 Visible=-1 Order=-1\n"
        "Column 1  Width=0 Visible=1 Order=1\nColumn 2  Width=0 Visible=-1 Order=-1 Sort=0^\n"
        "Column 3  Width=0 Visible=-1 Order=-1\nColumn 5  Width=9\n\n"
        "[Table][0x16566CE7,4]\nColumn 0  Order=3\nColumn 1  Order=2\nColumn 2  Order=1\n"
        "Column 3  Order=0 Sort=1v\n\n"
        "[Studio][UX]\ntheme=2\n"))
    # A column count that overflows Dear ImGui's scan, which sizes the table's record from it.
    write("imgui_settings_fuzzer", "table_column_count_overflow",
          "[Table][0xFFFFFFFF,6811111111111111111111114]\n")


def materials(paths):
    for path in map(pathlib.Path, paths):
        shutil.copyfile(path, SEEDS / "material_package_fuzzer" / path.stem)


if __name__ == "__main__":
    archives()
    minisign()
    releases()
    versions()
    agent_output()
    settings()


    model_scenes()
    image_uploads()
    imgui_settings()
    (SEEDS / "material_package_fuzzer").mkdir(parents=True, exist_ok=True)
    materials(sys.argv[1:])
