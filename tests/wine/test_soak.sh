# mdimage.exe for many passes in one process under Wine (short form; the shared soak script
# takes a count).
source "$(dirname "$0")/lib.sh"
python3 "$(dirname "$0")/../e2e/soak.py" --wine "$helpers" "$exe" "${SOAK_PASSES:-600}"
