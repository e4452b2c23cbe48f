"""Puts the tool's snippets through every renderer configuration, loads the results in headless
Chromium and prints a Markdown table of what shows.

Usage: measure.py DIR MODULES, where DIR holds formats.txt (lines "name file width height") and,
per format, name.md (what the tool put on the clipboard for that file); MODULES is the folder
with the npm renderers' node_modules."""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import probe  # noqa: E402

COMMANDS = {
    "cmark": ["cmark"],
    "cmark --unsafe": ["cmark", "--unsafe"],
    "cmark-gfm": ["cmark-gfm"],
    "cmark-gfm --unsafe": ["cmark-gfm", "--unsafe"],
    "Python-Markdown": ["markdown_py"],
    "pandoc (markdown)": ["pandoc", "-f", "markdown", "-t", "html"],
    "pandoc (gfm)": ["pandoc", "-f", "gfm", "-t", "html"],
}
SNIPPET = re.compile(r"!\[\]\((data:image;base64,[A-Za-z0-9+/]*={0,2})\)")


def render(path, modules):
    """Returns {configuration: html} for one Markdown file."""
    env = dict(os.environ, RENDERERS_MODULES=modules)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render.mjs")
    out = json.loads(subprocess.run(["node", script, path], env=env, stdout=subprocess.PIPE,
                                    check=True, text=True).stdout)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for name, cmd in COMMANDS.items():
        out[name] = subprocess.run(cmd, input=text, stdout=subprocess.PIPE, check=True,
                                   text=True).stdout
    return out


def main(folder, modules):
    formats = []
    with open(os.path.join(folder, "formats.txt")) as f:
        for line in f:
            name, _, width, height = line.split()
            formats.append((name, int(width), int(height)))
    fragments, urls, configs = {}, {}, ["HTML `<img>`, no renderer"]
    for name, _, _ in formats:
        path = os.path.join(folder, name + ".md")
        with open(path, encoding="utf-8") as f:
            match = SNIPPET.fullmatch(f.read())
        if not match:
            sys.exit(f"{path}: not the tool's snippet")
        urls[name] = match.group(1)
        fragments[f"{configs[0]}|{name}"] = f'<img src="{urls[name]}">'
        for config, html in render(path, modules).items():
            if config not in configs:
                configs.append(config)
            fragments[f"{config}|{name}"] = html
    seen = probe.load(fragments)
    print("| renderer | " + " | ".join(n.upper() for n, _, _ in formats) + " |")
    print("| --- |" + " --- |" * len(formats))
    for config in configs:
        cells = [probe.verdict(seen[f"{config}|{n}"], urls[n], w, h) for n, w, h in formats]
        print(f"| {config} | " + " | ".join(cells) + " |")
    print("\n" + versions(modules))


def versions(modules):
    """Returns one line naming the version of every program and package measured."""
    def version(cmd):
        out = subprocess.run([cmd, "--version"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        return out.stdout.split()[1]
    names = [f"{cmd} {version(cmd)}" for cmd in ("chromium", "cmark", "cmark-gfm", "pandoc")]
    names.append("Python-Markdown " + version("markdown_py"))
    with open(os.path.join(modules, "package-lock.json")) as f:
        lock = json.load(f)["packages"]
    names += [f"{name} {lock['node_modules/' + name]['version']}"
              for name in sorted(lock[""]["dependencies"])]
    return "Measured with " + ", ".join(names) + "."


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
