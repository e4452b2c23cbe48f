#!/usr/bin/env bash
# One session of the built tool on the host's own clipboard: a picture with a Chinese name and
# a blank, a drop of two files, and a missing file go through a pipe; the tool's output must be
# its exact bytes, and the clipboard, read back by the host's reader, the snippets it should
# hold. For hosts the other tests can't reach: Windows (Git Bash, clipread.exe) and macOS
# (pbpaste); under Wine it runs from tests/wine/test_session.sh.
# Usage: scripts/ci/session.sh path/to/mdimage[.exe] reader [reader args...]
#   WRAP=wine runs both through Wine.
set -euo pipefail
# The texts and file names are UTF-8: Wine maps file names and console text, and pbcopy and
# pbpaste their text, through the locale's character set, ASCII when none is set (a bare
# container, a bare session).
case $(uname -s) in
  Darwin) export LC_ALL=en_US.UTF-8 ;;
  Linux) export LC_ALL=C.UTF-8 ;;
esac
(($# >= 2)) || { sed -n '2,/^set/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
reader=("$@")
# (macOS has bash 3.2, where an empty array is unbound under set -u: hence the ${a[@]+...}.)
read -ra wrap <<<"${WRAP:-}"
# The .exe reads lines as the Windows console ends them, and ends the clipboard's lines so.
eol=$'\n'
[[ $exe == *.exe ]] && eol=$'\r\n'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # relative paths: the same on every host
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

banner='————————  说明  ————————
本程序用于将图片转换为可以直接插入到markdown文档中的base64代码，并复制到剪贴板
不建议转换过大的图片（超过300KB），否则可能导致编辑器卡顿
————————————————————'
prompt='请将待处理的图片拖拽到此处并回车确认'
snippet() { printf '![](data:image;base64,%s)' "$(base64 <"$1" | tr -d '\r\n')"; }

# A PNG's signature and a body of every byte value, so that base64 gives +, / and padding.
picture() { { printf '\211PNG\r\n\032\n'; for ((i = 0; i < $2; i++)); do printf '%b' "\\$(printf '%03o' $((i % 256)))"; done; } >"$1"; }
picture '猫 图.png' 301
picture 'b.png' 40

# One pass per line: a picture alone, then two dropped at once (the console's form), then a
# file that is not there, which must leave the clipboard as the drop left it.
printf '%s' "猫 图.png${eol}\"猫 图.png\" b.png${eol}missing.png${eol}" >input
status=0
${wrap[@]+"${wrap[@]}"} "$exe" <input >out 2>err || status=$?
{
  printf '%s\n%s\n' "$banner" "$prompt"
  printf '%s\n%s\n' '已复制到剪贴板' "$prompt" '已复制到剪贴板' "$prompt" '文件打开失败' "$prompt"
} >want
((status == 0)) && pass "exit status 0 at the end of input" || fail "exit status $status"
[ ! -s err ] && pass "nothing on stderr" || fail "stderr: $(cat err)"
if cmp -s out want; then pass "output, byte for byte"; else
  fail "output differs"
  head -20 <<<"$(od -c out)" >&2
fi

{ snippet '猫 图.png'; printf '%s%s' "$eol" "$eol"; snippet b.png; } >clip.want
${wrap[@]+"${wrap[@]}"} "${reader[@]}" >clip || fail "${reader[*]} failed"
if cmp -s clip clip.want; then pass "clipboard read back: both snippets"; else
  fail "clipboard differs ($(wc -c <clip) bytes, want $(wc -c <clip.want))"
fi
((failures == 0)) || exit 1
echo "all checks passed"
