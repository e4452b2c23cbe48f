#!/usr/bin/env bash
# The packages as a user gets them: SHA256SUMS beside them matching them; the .deb unpacked
# into a scratch root and its mdimage run through a pipe; the ZIP unpacked and its mdimage.exe
# run under Wine the same way; one version in the package, the .exe's version resource and
# manifest, and the project; lintian without errors; the README's pictures and docs beside it
# in both; the guide and the Windows users' changelog in the zip; the .exe's icon. And what the
# docs say of them: the fortify claim (docs/development.md) against the program's symbols, the
# glibc the README names, every script a documented command starts executable, and every link
# between the README and docs/ naming a file and heading there.
# Usage: tests/package/check.sh   (after scripts/package.sh)
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/tests/e2e/lib.sh" "$top/build/release/mdimage"
version=$(sed -n 's/^project(mdimage VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
packages=$top/build/packages
deb=$packages/mdimage_${version}_amd64.deb
zip=$packages/mdimage-$version-windows-x64.zip

# The sums a user checks a download with: one line for each package, and each matches.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$packages/SHA256SUMS" | sort | tr '\n' ' ')
[ "$listed" = "$(basename "$zip") $(basename "$deb") " ] && pass "SHA256SUMS lists both packages" ||
  fail "SHA256SUMS lists: $listed"
(cd "$packages" && sha256sum --quiet --strict -c SHA256SUMS) && pass "SHA256SUMS matches" ||
  fail "SHA256SUMS does not match the packages"

# Every script a command in the README or docs/ starts (the first word after any VAR=value, in
# a code block or a code span, when it is a .sh or .py file of the project) is executable as a
# fresh clone checks it out: its mode in git's index.
docs=("$top/README.md" "$top"/docs/*.md)
# shellcheck disable=SC2016  # backquotes, matched as they stand
commands=$(sed -n '/^```sh$/,/^```$/p' "${docs[@]}" | grep -v '^```'
  grep -oh '`[^`]*`' "${docs[@]}" | tr -d '`')
scripts=$(sed -E 's/^([A-Z_]+=[^ ]* )*//; s/ .*//' <<<"$commands" | grep -E '^[a-z]+/.*\.(sh|py)$' |
  sort -u | while read -r f; do [ ! -f "$top/$f" ] || echo "$f"; done)
[ -n "$scripts" ] || fail "no documented command starts a script"
for script in $scripts; do
  if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    mode=$(git -C "$top" ls-files -s -- "$script" | cut -d' ' -f1)
  else  # a tree without git (a release archive): its files' own modes
    [ -x "$top/$script" ] && mode=100755 || mode=none
  fi
  [ "$mode" = 100755 ] && pass "documented command $script is executable" ||
    fail "documented command $script: mode ${mode:-not in git}"
done

# Every link between the README and docs/ names a file there, and a heading of it where it
# names one (as GitHub makes a heading's anchor: lower case, punctuation dropped, blanks to -).
broken=$(python3 - "${docs[@]}" <<'PY'
import os, re, sys
def anchors(path):
    text = re.sub(r"^```.*?^```", "", open(path, encoding="utf-8").read(), flags=re.M | re.S)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
            for h in re.findall(r"^#+ (.*)$", text, re.M)}
for doc in sys.argv[1:]:
    for target in re.findall(r"\]\(([^)\s]+)\)", open(doc, encoding="utf-8").read()):
        if re.match(r"[a-z]+:", target):
            continue
        name, _, anchor = target.partition("#")
        path = os.path.normpath(os.path.join(os.path.dirname(doc), name)) if name else doc
        if not os.path.isfile(path) or (anchor and path.endswith(".md") and anchor not in anchors(path)):
            print(f"{os.path.basename(doc)}: {target}")
PY
)
[ -z "$broken" ] && pass "the README's and docs' links name files and headings there" ||
  fail "links to nothing: $broken"

dpkg -x "$deb" "$work/root"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && pass "deb version $version" || fail "deb version"
grep -q 'xclip | xsel | wl-clipboard' <<<"$(dpkg-deb -f "$deb" Recommends)" &&
  pass "deb recommends a helper" || fail "deb recommends"
[ -f "$work/root/usr/share/doc/mdimage/README.md" ] && [ -f "$work/root/usr/share/doc/mdimage/copyright" ] &&
  pass "deb docs" || fail "deb docs"
doc=$work/root/usr/share/doc/mdimage
[ "$(zcat "$doc/changelog.gz" | sed -n '1s/^mdimage (\([^)]*\)).*/\1/p')" = "$version" ] &&
  pass "changelog's latest entry is $version" || fail "changelog version"
grep -q '^\.SH EXIT STATUS' <<<"$(zcat "$work/root/usr/share/man/man1/mdimage.1.gz")" &&
  pass "manual page" || fail "manual page"

# Every picture and doc the README links to ships beside it.
pictures=$(grep -o '](docs/[^)]*)' "$top/README.md" | sed 's/^](//; s/)$//; s/#.*//' | sort -u)
[ -n "$pictures" ] || fail "the README links to nothing in docs/"
for picture in $pictures; do
  [ -f "$doc/$picture" ] && pass "deb ships $picture" || fail "deb lacks $picture"
done

# Hardened as Debian builds its programs: PIE, read-only relocations bound at start, stack
# protector; the glibc the README names is the newest symbol version the program needs.
bin=$work/root/usr/bin/mdimage
# (Each tool's output is read whole first, here and below: grep -q quits at its match, and the
# tool still writing would die of SIGPIPE, failing the pipe.)
grep -q 'DYN (Position-Independent' <<<"$(readelf -h "$bin")" && pass "PIE" || fail "not PIE"
grep -q GNU_RELRO <<<"$(readelf -lW "$bin")" && grep -q 'FLAGS.*NOW' <<<"$(readelf -d "$bin")" &&
  pass "RELRO, bind now" || fail "RELRO, bind now"
grep -q __stack_chk_fail <<<"$(nm -D "$bin")" && pass "stack protector" || fail "no stack protector"
# The fortified calls the docs name are the ones the program makes: its checked (__*_chk)
# functions other than the stack protector's, as nm -D lists them.
checked=$(nm -D "$bin" | sed -n 's/.* U \(__[a-z_]*_chk\)@.*/\1/p' | grep -vx __stack_chk_fail |
  sort -u | tr '\n' ' ' || true)
# shellcheck disable=SC2016  # backquotes, matched as they stand
claimed=$(sed -n '/_FORTIFY_SOURCE/,/^$/p' "$top/docs/development.md" | grep -o '`__[a-z_]*_chk`' | tr -d '`' |
  sort -u | tr '\n' ' ' || true)
[ -n "$checked" ] && [ "$checked" = "$claimed" ] &&
  pass "fortified: docs/development.md names what nm -D shows ($checked)" ||
  fail "fortified: nm -D shows '$checked', docs/development.md names '$claimed'"
glibc=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
grep -q "glibc $glibc or later" "$top/README.md" && pass "needs glibc $glibc, as the README says" ||
  fail "the program needs glibc $glibc; the README says otherwise"

# lintian: errors fail, warnings are shown. It leaves files of its own (mldbm-elf-*) in the
# temporary folder: give it the scratch folder, which goes at the end.
if command -v lintian >/dev/null; then
  tags=$(TMPDIR=$work lintian "$deb" 2>"$work/lintian.err") && status=0 || status=$?
  [ -n "$tags" ] && echo "$tags"
  if grep -q '^E:' <<<"$tags"; then fail "lintian errors"
  elif ((status)); then cat "$work/lintian.err" >&2; fail "lintian could not run"
  else pass "lintian: no errors"; fi
else
  fail "lintian not installed"
fi

printf 'missing\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/mdimage" >"$work/out"
expect_transcript "installed mdimage runs" "$work/out" "$failed"

# The README's install for one user: cmake --install with --prefix ~/.local (here a scratch
# prefix) puts the program, its manual page and its README where the README says, and man finds
# the page from the program's folder on PATH.
prefix=$work/home/.local
cmake --install "$top/build/release" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install --prefix"; }
[ -x "$prefix/bin/mdimage" ] && [ -f "$prefix/share/man/man1/mdimage.1.gz" ] &&
  [ -f "$prefix/share/doc/mdimage/README.md" ] && pass "cmake --install --prefix ~/.local" ||
  fail "cmake --install --prefix: not where the README says"
found=$(env -u MANPATH HOME="$work/home" PATH="$prefix/bin:/usr/bin:/bin" manpath 2>/dev/null || true)
[[ ":$found:" == *":$prefix/share/man:"* ]] &&
  pass "man finds the page installed under ~/.local" || fail "manpath lacks $prefix/share/man"

mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip")
exe_path=$(ls "$work"/zip/mdimage-*/mdimage.exe)
[ -f "$(dirname "$exe_path")/README.md" ] && pass "zip holds the README beside the .exe" || fail "zip README"
# Every text file in it ends its lines in CR LF, as Notepad before Windows 10 1809 needs.
while IFS= read -r -d '' text; do
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] && pass "zip: ${text##*/} has CR LF" ||
    fail "zip: ${text##*/} has lines without CR LF"
done < <(grep -rlIZ '' "$(dirname "$exe_path")")
# The guide and the changelog beside the .exe as Notepad opens them: a UTF-8 byte order mark,
# every line ending in CR LF, and otherwise the text of their sources.
notepad_text() {  # the file less its byte order mark and CRs; fails without the mark or a CR
  [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' ')" = efbbbf ] || return 1
  [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ] || return 1
  tail -c +4 "$1" | tr -d '\r'
}
guide=$(dirname "$exe_path")/README-Windows.txt
if text=$(notepad_text "$guide") && [ "$text" = "$(sed "s/@PROJECT_VERSION@/$version/" "$top/res/windows-guide.txt")" ]; then
  pass "zip holds the guide, UTF-8 with a BOM, CR LF"
else
  fail "zip guide"
fi
grep -qF "mdimage $version " "$guide" && pass "guide names version $version" || fail "guide version"
# The guide quotes the tool's own texts; a notice renamed in the code must be renamed there.
missing_texts=$(sed -n 's/^inline constexpr std::string_view [a-zA-Z]* = "\(.*\)";$/\1/p' "$top/src/texts.h" |
  while read -r t; do grep -qF "$t" "$guide" || echo "$t"; done)
[ -z "$missing_texts" ] && pass "guide quotes the prompt and every notice" || fail "guide lacks: $missing_texts"
changes=$(dirname "$exe_path")/changelog.txt
if text=$(notepad_text "$changes") && [ "$text" = "$(cat "$top/res/changelog-windows.txt")" ]; then
  pass "zip holds the Windows users' changelog, UTF-8 with a BOM, CR LF"
else
  fail "zip changelog"
fi
# Chinese first, its newest entry this version's; the guide sends users to it by its name.
newest=$(notepad_text "$changes" | grep -m1 -E '^[0-9]+\.[0-9]+\.[0-9]+' || true)
[ "$(notepad_text "$changes" | head -1)" = "mdimage 更新记录（Windows）" ] && [[ $newest == "$version（"* ]] &&
  pass "changelog: 更新记录 first, newest entry $version" || fail "changelog: not 更新记录 at $version"
grep -qF '更新记录见 changelog.txt' "$guide" && pass "guide points to the changelog" ||
  fail "guide does not point to changelog.txt"
for picture in $pictures; do
  [ -f "$(dirname "$exe_path")/$picture" ] && pass "zip ships $picture" || fail "zip lacks $picture"
done
# The icon Explorer and the console's title bar show: an icon group in the .exe's resources.
[ -n "$(wrestool -l --type=14 "$exe_path")" ] && pass ".exe has an icon" || fail ".exe has no icon"
grep -qx "$version" <<<"$(strings -el "$exe_path")" && pass ".exe version resource $version" ||
  fail ".exe version resource"
grep -qF "name=\"mdimage\" version=\"$version.0\"" <<<"$(strings "$exe_path")" &&
  pass ".exe manifest version $version.0" || fail ".exe manifest version"
if command -v wine >/dev/null; then
  start_x
  # TMPDIR too: Wine keeps a folder of its server there and never removes it.
  export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml=" TMPDIR=$work
  wineboot --init >/dev/null 2>&1
  cleanup_steps+=("wineserver -k")
  printf 'missing\r\n' | wine "$exe_path" >"$work/out"
  expect_transcript "unpacked mdimage.exe runs under Wine" "$work/out" "$failed"
fi
finish
