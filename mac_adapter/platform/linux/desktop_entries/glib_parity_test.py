#!/usr/bin/env python3
"""The adapter's listApps beside GLib's own listing of the same folders and environment.

For each fixture (desktop files, mimeapps.list files, desktops and languages), the adapter's
listed desktop entries (IDs, names, paths, browser flags) must equal what GLib gives through
Python's gi: g_app_info_get_all filtered by g_app_info_should_show, and a browser being in both
g_app_info_get_all_for_type lists of x-scheme-handler/https and text/html.

GLib reads the MimeType lines of a folder from its mimeinfo.cache, which update-desktop-database
keeps; the fixtures write that cache as the tool would, from the MimeType lines they hold.

Usage: glib_parity_test.py <mac-adapter executable>. Exits 77 (skipped) where no Python with
gi and GLib's introspection data is found.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

GLIB_LISTING = r"""
import json, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
https = {a.get_id() for a in Gio.AppInfo.get_all_for_type("x-scheme-handler/https")}
html = {a.get_id() for a in Gio.AppInfo.get_all_for_type("text/html")}
listed = []
for app in Gio.AppInfo.get_all():
    if not app.should_show():
        continue
    id = app.get_id()
    listed.append([id[: -len(".desktop")], app.get_name(), app.get_filename(),
                   id in https and id in html])
print(json.dumps(sorted(listed)))
"""

ENTRY = "[Desktop Entry]\nType=Application\n"
BROWSER_TYPES = "MimeType=text/html;x-scheme-handler/https;\n"

# Each case: files below the fixture root ("config/", "home/applications/", "usr/applications/"),
# and the environment beyond the folders.
CASES = [
    {
        "name": "OnlyShowIn and NotShowIn on GNOME",
        "env": {"XDG_CURRENT_DESKTOP": "ubuntu:GNOME"},
        "files": {
            "usr/applications/xfce-only.desktop": ENTRY + "Name=Xfce\nOnlyShowIn=XFCE;\n",
            "usr/applications/not-gnome.desktop": ENTRY + "Name=NotGnome\nNotShowIn=GNOME;\n",
            "usr/applications/gnome-only.desktop": ENTRY + "Name=Gnome\nOnlyShowIn=GNOME;KDE;\n",
            "usr/applications/empty-only.desktop": ENTRY + "Name=Nowhere\nOnlyShowIn=\n",
            "usr/applications/plain.desktop": ENTRY + "Name=Plain\nNoDisplay=false\n",
            "usr/applications/hidden-display.desktop": ENTRY + "Name=NoDisplay\nNoDisplay=true\n",
        },
    },
    {
        "name": "OnlyShowIn and NotShowIn on XFCE, and with no desktop",
        "env": {"XDG_CURRENT_DESKTOP": "XFCE"},
        "files": {
            "usr/applications/xfce-only.desktop": ENTRY + "Name=Xfce\nOnlyShowIn=XFCE;\n",
            "usr/applications/lower-xfce.desktop": ENTRY + "Name=Lower\nOnlyShowIn=xfce;\n",
            "usr/applications/not-gnome.desktop": ENTRY + "Name=NotGnome\nNotShowIn=GNOME;\n",
        },
    },
    {
        "name": "no desktop set",
        "env": {},
        "files": {
            "usr/applications/xfce-only.desktop": ENTRY + "Name=Xfce\nOnlyShowIn=XFCE;\n",
            "usr/applications/not-gnome.desktop": ENTRY + "Name=NotGnome\nNotShowIn=GNOME;\n",
        },
    },
    {
        "name": "LANGUAGE before LANG",
        "env": {"LANG": "de_DE.UTF-8", "LANGUAGE": "fr:de"},
        "files": {
            "usr/applications/files.desktop": ENTRY
            + "Name=Files\nName[de]=Dateien\nName[fr]=Fichiers\n",
            "usr/applications/only-de.desktop": ENTRY + "Name=Only\nName[de_DE]=Nur\n",
            "usr/applications/modifier.desktop": ENTRY
            + "Name=Mod\nName[sr_RS]=Country\nName[sr@latin]=Modifier\n",
        },
    },
    {
        "name": "a modifier weighs more than a country",
        "env": {"LANG": "sr_RS.UTF-8@latin"},
        "files": {
            "usr/applications/modifier.desktop": ENTRY
            + "Name=Mod\nName[sr_RS]=Country\nName[sr@latin]=Modifier\n",
        },
    },
    {
        "name": "Exec and TryExec programs",
        "env": {},
        "files": {
            "usr/applications/gone.desktop": ENTRY + "Name=Gone\nExec=no-such-program %U\n",
            "usr/applications/found.desktop": ENTRY + "Name=Found\nExec=tool %F\n",
            "usr/applications/absolute.desktop": ENTRY + "Name=Absolute\nExec={bin}/tool\n",
            "usr/applications/quoted.desktop": ENTRY + "Name=Quoted\nExec=\"tool\" --new\n",
            "usr/applications/open-quote.desktop": ENTRY + "Name=Open\nExec=\"tool\n",
            "usr/applications/empty.desktop": ENTRY + "Name=Empty\nExec=\nTryExec=\n",
            "usr/applications/try-gone.desktop": ENTRY + "Name=TryGone\nTryExec=nothing-here\n",
            "usr/applications/try-found.desktop": ENTRY + "Name=TryFound\nTryExec=tool\n",
        },
    },
    {
        "name": "the first file of an ID masks later ones",
        "env": {},
        "files": {
            "home/applications/editor.desktop": "[Desktop Action new]\nName=New\n" + ENTRY
            + "Name=X\n",
            "usr/applications/editor.desktop": ENTRY + "Name=Editor\n",
            "home/applications/other.desktop": ENTRY + "Name=Other\nExec=no-such-program\n",
            "usr/applications/other.desktop": ENTRY + "Name=System Other\n",
            "home/applications/masked.desktop": ENTRY + "Name=Masked\nHidden=true\n",
            "usr/applications/masked.desktop": ENTRY + "Name=System Masked\n",
            "home/applications/kde/calc.desktop": ENTRY + "Name=Calc\n",
            "usr/applications/kde-calc.desktop": ENTRY + "Name=Flat Calc\n",
            "usr/applications/link.desktop": "[Desktop Entry]\nType=Link\nName=Link\n",
        },
    },
    {
        "name": "escapes, blanks, comments, other groups and repeated keys",
        "env": {"XDG_CURRENT_DESKTOP": "GNOME"},
        "files": {
            "usr/applications/escapes.desktop": ENTRY
            + "Name=Web\\sBrowser\\tTab\\\\Slash\\nLine\n",
            "usr/applications/blanks.desktop": "# comment\n\n  [Desktop Entry]  \n"
            "  Type =  Application\n\tName\t=\t Spaced Out\nNoDisplay = false \t\n#Name=Commented\n",
            "usr/applications/actions.desktop": ENTRY + "Name=Main\n"
            "[Desktop Action new]\nName=Action\nExec=no-such-program\nHidden=true\n",
            "usr/applications/repeated.desktop": ENTRY + "Name=First\nName=Second\n",
            "usr/applications/reopened.desktop": ENTRY + "Name=Open\n[Other]\nName=Other\n"
            "[Desktop Entry]\nName=Reopened\n",
            "usr/applications/reopened-hidden.desktop": ENTRY + "Name=Gone\n[Other]\nX=1\n"
            "[Desktop Entry]\nNoDisplay=true \n",
            "usr/applications/list-escape.desktop": ENTRY + "Name=Joined\nOnlyShowIn=GNOME\\;KDE;\n",
            "usr/applications/list-blank.desktop": ENTRY + "Name=Blank\nNotShowIn=GNOME\\s;\n",
            "usr/applications/list-empty-items.desktop": ENTRY + "Name=Items\nOnlyShowIn=;;GNOME;\n",
            "usr/applications/bad-list-escape.desktop": ENTRY + "Name=BadEscape\nNotShowIn=GNOME;\\q\n",
            "usr/applications/exec-blanks.desktop": ENTRY + "Name=ExecBlanks\nExec=\\s\\ttool %U\n",
            "usr/applications/exec-empty-word.desktop": ENTRY + "Name=ExecNothing\nExec=\\s\n",
            "usr/applications/exec-comment.desktop": ENTRY + "Name=ExecComment\nExec=#tool\n",
            "usr/applications/other-first.desktop": "[Other]\nName=X\n" + ENTRY + "Name=NotFirst\n",
            "usr/applications/crlf.desktop": "[Desktop Entry]\r\nType=Application\r\nName=Crlf\r\n",
            "usr/applications/utf8.desktop": ENTRY + "Encoding=UTF-8\nName=Utf8\n",
            "usr/applications/latin1.desktop": ENTRY + "Encoding=Latin-1\nName=Latin1\n",
            "usr/applications/bad-line.desktop": ENTRY + "Name=BadLine\njust words\n",
            "usr/applications/bad-group.desktop": ENTRY + "Name=BadGroup\n[X[y]\n",
            "usr/applications/odd-key.desktop": ENTRY + "Name=OddKey\nX_Key.v2@x#=1\nSome Key=2\n",
        },
    },
    {
        "name": "translations by LC_MESSAGES, LANGUAGE and ones that are not UTF-8",
        "env": {"LC_MESSAGES": "pt_BR.UTF-8", "LANGUAGE": "sr@latin:pt_BR"},
        "files": {
            "usr/applications/serbian.desktop": ENTRY
            + "Name=Plain\nName[sr]=Cyrillic\nName[sr@latin]=Latin\nName[pt_BR]=Brazil\n",
            "usr/applications/brazil.desktop": ENTRY + "Name=Plain\nName[pt]=Portugal\n"
            "Name[pt_BR] = Brazil\nName[pt_BR]=Brazil Again\n",
            "usr/applications/codeset.desktop": ENTRY + "Name=Plain\nName[pt_BR.UTF-8]=Codeset\n",
            "usr/applications/invalid-first.desktop": (ENTRY + "Name=Plain\nName[pt_BR]=Brazil\n"
                                                       ).encode() + b"Name[sr@latin]=\xff\xfe\n",
            "usr/applications/invalid-other.desktop": (ENTRY + "Name=Kept\n").encode()
            + b"Comment=\xe9t\xe9\nName[fr]=\xc3\n",
        },
    },
    {
        "name": "LC_MESSAGES alone",
        "env": {"LC_MESSAGES": "de_AT.UTF-8"},
        "files": {
            "usr/applications/austria.desktop": ENTRY
            + "Name=Plain\nName[de]=German\nName[de_AT]=Austrian\n",
            "usr/applications/german.desktop": ENTRY + "Name=Plain\nName[de]=German\n",
        },
    },
    {
        "name": "browsers by MimeType and mimeapps.list",
        "env": {"XDG_CURRENT_DESKTOP": "GNOME"},
        "files": {
            "usr/applications/web.desktop": ENTRY + "Name=Web\n" + BROWSER_TYPES,
            "usr/applications/surf.desktop": ENTRY + "Name=Surf\n" + BROWSER_TYPES,
            "usr/applications/half.desktop": ENTRY + "Name=Half\nMimeType=text/html;\n",
            "usr/applications/added.desktop": ENTRY + "Name=Added\n",
            "usr/applications/removed.desktop": ENTRY + "Name=Removed\n" + BROWSER_TYPES,
            "usr/applications/readded.desktop": ENTRY + "Name=Readded\n" + BROWSER_TYPES,
            "usr/applications/desktop-added.desktop": ENTRY + "Name=DesktopAdded\n",
            "home/applications/user.desktop": ENTRY + "Name=User\n",
            "config/mimeapps.list": "[Added Associations]\n"
            "x-scheme-handler/https=added.desktop;readded.desktop;\n"
            "text/html=added.desktop;readded.desktop;\n"
            "[Removed Associations]\ntext/html=removed.desktop;\n",
            "home/applications/mimeapps.list": "[Removed Associations]\n"
            "x-scheme-handler/https=readded.desktop;web.desktop;\n",
            "usr/applications/mimeapps.list": "[Added Associations]\n"
            "x-scheme-handler/https=user.desktop;\ntext/html=user.desktop;\n",
            "config/gnome-mimeapps.list": "[Default Applications]\ntext/html=desktop-added.desktop\n"
            "x-scheme-handler/https=desktop-added.desktop\n",
        },
    },
]


def python_with_gi():
    """An interpreter that imports gi: this one, else the system's (Debian's python3-gi is
    built for its own interpreter)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if not candidate or not os.path.exists(candidate):
            continue
        probe = subprocess.run(
            [candidate, "-c", "import gi; gi.require_version('Gio', '2.0')"],
            capture_output=True,
        )
        if probe.returncode == 0:
            return candidate
    return None


def write_fixture(root, files, bin_folder):
    caches = {}
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = text if isinstance(text, bytes) else text.encode()
        with open(path, "wb") as out:
            out.write(data.replace(b"{bin}", bin_folder.encode()))
        text = data.decode("latin-1")
        # The mimeinfo.cache that update-desktop-database would write for the folder.
        if relative.endswith(".desktop") and "/applications/" in relative:
            base, below = relative.split("/applications/", 1)
            app_id = below.replace("/", "-")
            for line in text.splitlines():
                if line.startswith("MimeType="):
                    for mime_type in filter(None, line[len("MimeType="):].split(";")):
                        caches.setdefault(base, {}).setdefault(mime_type, []).append(app_id)
    for base, types in caches.items():
        with open(os.path.join(root, base, "applications", "mimeinfo.cache"), "w") as out:
            out.write("[MIME Cache]\n")
            for mime_type, ids in sorted(types.items()):
                out.write(mime_type + "=" + "".join(i + ";" for i in sorted(ids)) + "\n")


def environment(root, bin_folder, extra):
    env = {
        "HOME": os.path.join(root, "home"),
        "PATH": bin_folder + ":/usr/bin:/bin",
        "XDG_DATA_HOME": os.path.join(root, "home"),
        "XDG_DATA_DIRS": os.path.join(root, "usr"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_CONFIG_DIRS": os.path.join(root, "etc"),
        "LANG": "C.UTF-8",
    }
    env.update(extra)
    return env


def glib_listing(python, env):
    done = subprocess.run([python, "-c", GLIB_LISTING], env=env, capture_output=True, text=True,
                          timeout=60, check=True)
    return [tuple(item) for item in json.loads(done.stdout)]


def adapter_listing(adapter, env, root):
    """The listed desktop entries under `root` (running applications of other tests, such as
    bundle processes, are listed too)."""
    command = json.dumps({"type": "command", "id": "1", "command": "listApps"}) + "\n"
    done = subprocess.run([adapter], input=command, env=env, capture_output=True, text=True,
                          timeout=60)
    for line in done.stdout.splitlines():
        message = json.loads(line)
        if message.get("id") == "1":
            apps = message["value"]["apps"]
            return sorted((a["bundleId"], a["name"], a["path"], a["isBrowser"]) for a in apps
                          if a["path"].startswith(root + "/"))
    raise RuntimeError("no answer to listApps: " + done.stdout + done.stderr)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    adapter = os.path.abspath(sys.argv[1])
    python = python_with_gi()
    if python is None:
        print("skipped: no Python with gi and GLib's introspection data")
        return 77
    passed = failed = 0
    for case in CASES:
        root = tempfile.mkdtemp(prefix="glib-parity-")
        try:
            bin_folder = os.path.join(root, "bin")
            os.makedirs(bin_folder)
            tool = os.path.join(bin_folder, "tool")
            with open(tool, "w") as out:
                out.write("#!/bin/sh\nexit 0\n")
            os.chmod(tool, 0o755)
            write_fixture(root, case["files"], bin_folder)
            env = environment(root, bin_folder, case["env"])
            expected = glib_listing(python, env)
            actual = adapter_listing(adapter, env, root)
            if actual == expected:
                passed += 1
            else:
                failed += 1
                print("FAILED: " + case["name"])
                print("  GLib:    " + repr(expected))
                print("  adapter: " + repr(actual))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
