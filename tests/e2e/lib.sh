# Shared pieces of the end-to-end tests: the tool's texts, expected transcripts, an X server.
set -euo pipefail

exe=${1:?usage: $0 path/to/mdimage}
exe=$(realpath "$exe")
work=$(mktemp -d)
cleanup_steps=()
cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

banner='————————  说明  ————————
本程序用于将图片转换为可以直接插入到markdown文档中的base64代码，并复制到剪贴板
不建议转换过大的图片（超过300KB），否则可能导致编辑器卡顿
————————————————————'
prompt='请将待处理的图片拖拽到此处并回车确认'
failed='文件打开失败'
copied='已复制到剪贴板'
copy_failed='复制到剪贴板失败'

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
finish() {
  if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}

# Prints the stdout the tool must give for a run whose passes end in these notices.
transcript() {
  printf '%s\n%s\n' "$banner" "$prompt"
  local n
  for n in "$@"; do printf '%s\n%s\n' "$n" "$prompt"; done
}

# Prints the snippet for a file, built with coreutils' base64.
snippet_of() {
  printf '![](data:image;base64,'
  base64 -w0 <"$1"
  printf ')'
}

# Checks that a run's stdout matches the transcript byte for byte; args: name, actual file, notices...
expect_transcript() {
  local name=$1 actual=$2
  shift 2
  if cmp -s "$actual" <(transcript "$@"); then pass "$name"; else
    fail "$name: stdout differs"
    diff <(od -c "$actual") <(transcript "$@" | od -c) | head -20 >&2 || true
  fi
}

# Returns whether the clipboard (read by the test's clip) holds exactly what the command given
# prints. xclip and xsel exit before their background copy has told the X server it owns the
# selection, so a read straight after the notice may still see the text before: wait up to 3 s.
clip_holds() {
  "$@" >"$work/clip.want"
  local _
  for _ in $(seq 30); do
    cmp -s <(clip) "$work/clip.want" && return 0
    sleep 0.1
  done
  return 1
}

# How check_file runs the tool and ends a line; the Wine tests run mdimage.exe with CRLF.
tool=("$exe")
eol=$'\n'

# Converts one line with the tool and compares what clip (the test's clipboard reader) gives
# with the snippet of the expected file; args: name, line, file.
check_file() {
  local name=$1 line=$2 file=$3
  printf '%s%s' "$line" "$eol" | "${tool[@]}" >"$work/check.out"
  expect_transcript "$name: notice" "$work/check.out" "$copied"
  if clip_holds snippet_of "$file"; then pass "$name: clipboard"; else fail "$name: clipboard"; fi
}

# Makes the files every clipboard test converts, in the working folder (the scratch folder),
# and converts each, by absolute path (given in the platform's form by the function named in
# $1), quoted, doubly quoted and relative.
check_common_files() {
  local form=$1
  head -c 300000 /dev/urandom >"$work/photo.png"
  head -c 1000 /dev/urandom >"$work/a b.png"
  head -c 77 /dev/urandom >"$work/猫 的照片.png"
  : >"$work/empty"
  check_file "300 KB image" "$("$form" "$work/photo.png")" photo.png
  check_file "quoted path with a blank" "\"$("$form" "$work/a b.png")\"" 'a b.png'
  check_file "chinese file name" "\"\"$("$form" "$work/猫 的照片.png")\"" '猫 的照片.png'
  check_file "relative path" 'a b.png' 'a b.png'
  check_file "empty file" empty empty
}

# Starts a private X server for a test that reads the clipboard back with xclip (as clip);
# skips the test when xclip is missing.
start_x_clipboard() {
  command -v xclip >/dev/null || { echo "xclip not installed: skipped"; exit 77; }
  start_x
  unset WAYLAND_DISPLAY
  clip() { xclip -o -selection clipboard; }
}

# Starts a private X server and exports DISPLAY; skips the test when Xvfb is missing. The
# server picks a free display itself, so tests running side by side never share one.
start_x() {
  command -v Xvfb >/dev/null || { echo "Xvfb not installed: skipped"; exit 77; }
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$work/display" >/dev/null 2>&1 &
  local pid=$!
  cleanup_steps+=("kill $pid; wait $pid 2>/dev/null")
  for _ in $(seq 200); do
    if [ -s "$work/display" ]; then
      export DISPLAY=":$(head -n 1 "$work/display")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "could not start Xvfb" >&2
  exit 1
}
