"""Loads rendered HTML fragments in headless Chromium and reports what became of each picture."""
import html
import json
import os
import subprocess
import tempfile

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--virtual-time-budget=10000",
]

# Runs once everything has loaded or failed; writes, per fragment, what the page holds.
SCRIPT = """
addEventListener('load', () => {
  const out = {};
  for (const cell of document.querySelectorAll('section[data-key]')) {
    const img = cell.querySelector('img');
    out[cell.dataset.key] = img === null ? {text: cell.textContent} : {
      src: img.getAttribute('src'), complete: img.complete,
      width: img.naturalWidth, height: img.naturalHeight, text: cell.textContent};
  }
  document.getElementById('result').textContent = JSON.stringify(out);
});
"""


def load(fragments):
    """Returns {key: what the page holds} for {key: html fragment}, loaded in one page."""
    sections = "".join(f'<section data-key="{html.escape(k)}">{v}</section>'
                       for k, v in fragments.items())
    page = (f"<!doctype html><meta charset=utf-8><body>{sections}"
            f"<pre id=result></pre><script>{SCRIPT}</script></body>")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
        dom = subprocess.run(
            ["chromium", *CHROMIUM_FLAGS, f"--user-data-dir={tmp}/profile", "--dump-dom",
             "file://" + path], capture_output=True, text=True, timeout=120, check=True,
            # Its crash reporter's folder, which the profile's flag does not move, goes too.
            env={**os.environ, "XDG_CONFIG_HOME": tmp, "XDG_CACHE_HOME": tmp}).stdout
    start = dom.index('<pre id="result">') + len('<pre id="result">')
    return json.loads(html.unescape(dom[start:dom.index("</pre>", start)]))


def verdict(seen, url, width, height):
    """Names what a renderer made of an image whose data URL is url and size width x height."""
    if "src" not in seen:
        return "text" if "data:image;base64," in seen["text"] else "removed"
    if seen["src"] is None:
        return "URL removed"
    if seen["src"] != url:
        return "URL emptied" if not seen["src"] else "URL changed"
    if seen["width"] == 0:
        return "not decodable"
    if (seen["width"], seen["height"]) != (width, height):
        return f"shown at {seen['width']}x{seen['height']}"
    return "shown"
