# Sourced by the scripts that start the programs of a build: copy_program_folder FROM TO makes a copy of
# the program folder (without its symbol cache and logs) in which programs and libraries are linked, which
# nothing writes, and the rest is copied, so that what a program writes beside itself (the symbol cache,
# the link and plug-in logs) lands in the copy and the build's folder stays as it was.
copy_program_folder() {
  local from="$1" to="$2" path
  mkdir -p "$to"
  while IFS= read -r -d '' path; do
    if [ -L "$from/$path" ]; then
      cp -P "$from/$path" "$to/$path"
    elif [ -d "$from/$path" ]; then
      mkdir -p "$to/$path"
    elif [ -x "$from/$path" ] || [[ "$path" == *.so ]]; then
      ln "$from/$path" "$to/$path" 2>/dev/null || cp -p "$from/$path" "$to/$path"
    else
      cp -p "$from/$path" "$to/$path"
    fi
  done < <(cd "$from" && find . -mindepth 1 \( -path ./SymCache -prune -o -path ./demo-run -prune -o \
    -path './*.log' -prune \) -o \( -type d -o -type f -o -type l \) -printf '%P\0')
}
