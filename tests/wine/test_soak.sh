# mdimage.exe for many passes in one process under Wine (short form; soak.py takes a count).
source "$(dirname "$0")/lib.sh"
python3 "$(dirname "$0")/soak.py" "$exe" "$helpers" "${SOAK_PASSES:-600}"
