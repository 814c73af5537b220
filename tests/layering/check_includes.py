#!/usr/bin/env python3
"""Checks that every #include of the library and the display runs with the layering of DESIGN.md.

    apps, tools, demo  ->  system folders, display  ->  engine, kcp, sdk  ->  Debian libraries

A system folder uses engine/, kcp/, sdk/ and util/, and a sibling only where its feature is built
on the sibling's (SIBLINGS, each with its reason). Inside engine/, web -> bundle -> package.
Run with the repository root; exits 1 and lists every include that runs the wrong way.
`--self-test` plants wrong includes in a scratch tree and checks that each one is reported.
"""
import pathlib
import re
import sys
import tempfile

BASE = {"engine", "kcp", "sdk"}
SYSTEM = {"launcher", "net", "anim", "ui", "camera", "util", "services"}
DISPLAY = "display"
CHECKED = BASE | SYSTEM | {DISPLAY}

# What each base folder may include besides itself.
BASE_USES = {"engine": set(), "kcp": {"engine"}, "sdk": {"engine"}}

# A system folder including a sibling, where one feature is built on the other's.
SIBLINGS = {
    ("util", "ui"): "UtilsExtend.OnPress attaches and starts the widgets' press-and-hold button",
}

# Inside engine/: a folder that must not include the folders listed (they sit above it).
ENGINE_BELOW = {
    "package": {"bundle", "web"},
    "bundle": {"web"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(path):
    return path.split("/", 1)[0]


def allowed(source, target):
    """None when `source` (a repository path) may include `target`, else the reason it may not."""
    src, dst = folder_of(source), folder_of(target)
    if dst not in CHECKED | {"apps", "tools", "demo", "tests", "bench", "fuzz"}:
        return None  # a header of a library, or one next to the source
    if src == dst:
        if src == "engine":
            parts_src, parts_dst = source.split("/"), target.split("/")
            if len(parts_src) > 2 and len(parts_dst) > 2:
                if parts_dst[1] in ENGINE_BELOW.get(parts_src[1], set()):
                    return f"engine/{parts_src[1]} sits below engine/{parts_dst[1]}"
        return None
    if dst in {"apps", "tools", "demo", "tests", "bench", "fuzz"}:
        return f"{src}/ is part of the library and never includes {dst}/"
    if src in BASE:
        if dst in BASE_USES[src]:
            return None
        return f"{src}/ is a base layer and never includes {dst}/"
    if src == DISPLAY:
        return None if dst in BASE else f"the display reads the engine only, not {dst}/"
    if dst == DISPLAY:
        return "the library never includes the display (it reads the scene, nothing calls it)"
    # src is a system folder
    if dst in BASE or dst == "util":
        return None
    if (src, dst) in SIBLINGS:
        return None
    return f"{src}/ never includes its sibling {dst}/ (no feature of one is built on the other)"


def check(root):
    root = pathlib.Path(root)
    wrong = []
    for folder in sorted(CHECKED):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in {".h", ".cpp", ".inc"} or not path.is_file():
                continue
            source = path.relative_to(root).as_posix()
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                reason = allowed(source, match.group(1))
                if reason:
                    line = text.count("\n", 0, match.start()) + 1
                    wrong.append(f"{source}:{line}: #include \"{match.group(1)}\": {reason}")
    return wrong


def self_test():
    planted = {
        "engine/Core.h": "launcher/HotUpdate.h",
        "engine/package/Reader.cpp": "engine/bundle/BundleCache.h",
        "engine/bundle/Cache.cpp": "engine/web/WebRequest.h",
        "kcp/Session.cpp": "net/UDPNet.h",
        "sdk/Ads.cpp": "services/AdHelper.h",
        "net/TcpNet.cpp": "ui/BtnPress.h",
        "ui/Widget.cpp": "display/Renderer.h",
        "util/Helper.cpp": "launcher/Const.h",
        "display/Draw.cpp": "ui/EndlessScroll.h",
        "anim/Tween.cpp": "apps/launcher/TerminalScreen.h",
    }
    fine = {
        "engine/web/Request.cpp": "engine/bundle/BundleCache.h",
        "net/UDPNet.cpp": "kcp/Session.h",
        "util/extend/Press.cpp": "ui/BtnPress.h",
        "launcher/Update.cpp": "util/Text.h",
        "display/Draw2.cpp": "engine/ui/Image.h",
    }
    with tempfile.TemporaryDirectory() as scratch:
        for source, target in {**planted, **fine}.items():
            path = pathlib.Path(scratch) / source
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(f'#include <vector>\n#include "{target}"\n')
        reported = {line.split(":", 1)[0] for line in check(scratch)}
    missed = sorted(set(planted) - reported)
    false = sorted(reported & set(fine))
    for source in missed:
        print(f"self-test: {source} including {planted[source]} was not reported")
    for source in false:
        print(f"self-test: {source} including {fine[source]} was reported wrongly")
    return 1 if missed or false else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else "."
    wrong = check(root)
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) against the layering (tests/layering/check_includes.py)")
        return 1
    print("layering: every include runs with the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
