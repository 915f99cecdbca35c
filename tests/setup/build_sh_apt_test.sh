#!/usr/bin/env bash
# build.sh's installation, as root and through sudo, with stand-ins on PATH
# for id, dpkg-query (nothing is installed), sudo (which resets the
# environment, as the real one does) and apt-get (which records what it
# was given and stops the script at the installation). apt-get must see
# DEBIAN_FRONTEND=noninteractive either way.
#
#   build_sh_apt_test.sh PATH/TO/build.sh
set -euo pipefail
build_sh=$1
unset DEBIAN_FRONTEND
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat > "$scratch/bin/dpkg-query" <<'END'
#!/bin/sh
exit 1
END
cat > "$scratch/bin/id" <<'END'
#!/bin/sh
echo "$FAKE_UID"
END
cat > "$scratch/bin/sudo" <<'END'
#!/bin/sh
exec env -i PATH="$PATH" RECORD="$RECORD" "$@"
END
cat > "$scratch/bin/apt-get" <<'END'
#!/bin/sh
echo "$1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >> "$RECORD"
[ "$1" = update ]
END
chmod +x "$scratch/bin/"*

failures=0
for uid in 0 1000; do
  record="$scratch/record-$uid"
  : > "$record"
  if PATH="$scratch/bin:$PATH" FAKE_UID=$uid RECORD=$record bash "$build_sh" test > "$scratch/out" 2>&1; then
    echo "uid $uid: build.sh went on past the failed installation"
    failures=$((failures + 1))
  fi
  expected=$'update DEBIAN_FRONTEND=noninteractive\ninstall DEBIAN_FRONTEND=noninteractive'
  if [ "$(cat "$record")" != "$expected" ]; then
    echo "uid $uid: apt-get saw:"
    cat "$record"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
