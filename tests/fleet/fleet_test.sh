#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fleet scan end to end: the playbook vadrek.fleet.scan, run by a real ansible-playbook
# against three hosts on this machine, with the package built from this tree.
#   fleet_test.sh BUILD_FOLDER SOURCE_FOLDER VADREK_FLEET_REPORT
# Hosts: sshd on 127.0.0.2, 127.0.0.3 and 127.0.0.5, each in a mount namespace of its own
# where the common scan folder is its own tree (one holds a container, the others do not);
# nothing listens on 127.0.0.4. On 127.0.0.5 a hostile local user (nobody) owns /var/tmp
# first: it made /var/tmp/vadrek with links to root's files and a package of its own, and
# while the playbook runs it keeps planting links and swapping packages in every folder
# it can reach. Two inventory hosts go there: one with the default private folder, which
# must be scanned safely, and one whose configured folder is that user's, which must be
# refused. Checks the fleet report, the scan record in each host's results, that nothing
# planted ran or was written through, a second run that installs nothing, and ansible-lint.
# The hosts are this machine: the install puts vadrek-scan here, and the test purges it
# when it was not installed before.
. "$(dirname "$0")/../e2e/lib.sh"
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) report_program=$(realpath "$3")
port=22022
collection="$source/deploy/ansible/ansible_collections/vadrek/fleet"
sshd_pids=()
installed_before=1
made_privilege_folder=0

for program in ansible-playbook ansible-lint /usr/sbin/sshd ssh-keygen unshare cpack; do
  command -v "$program" >/dev/null ||
    { echo "SKIPPED: $program is missing (scripts/install-deps test installs ansible, ansible-lint and openssh-server)"; exit 77; }
done
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: the hosts' sshd run in mount namespaces and the playbook installs a package: run as root"
  exit 77
fi

# The hosts' sshd run in mount namespaces: a chroot (no mount point at its root) or an
# unprivileged container cannot make them. Ask before anything is installed.
mkdir "$e2e_work/probe-source" "$e2e_work/probe-target"
if ! probe=$(unshare -m mount --bind "$e2e_work/probe-source" "$e2e_work/probe-target" 2>&1); then
  echo "SKIPPED: this machine cannot make the hosts' mount namespaces (a chroot or a container?): $probe"
  exit 77
fi

fleet_cleanup() {
  local pid
  [ ! -s "$e2e_work/watcher.pid" ] || kill "$(cat "$e2e_work/watcher.pid")" 2>/dev/null || true
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sshd_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$installed_before" = 0 ] && dpkg-query -W -f='${Status}' vadrek-scan 2>/dev/null | grep -q ' installed$'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 vadrek-scan >/dev/null 2>&1 || true
  fi
  [ "$made_privilege_folder" = 0 ] || rmdir /run/sshd 2>/dev/null || true
  e2e_cleanup
}
trap fleet_cleanup EXIT

# Package installs on this machine, here and in the package test of any work tree, one at a time.
exec 9>/tmp/vadrek-package-test.lock
flock -w 600 9 || fail "another package test held the lock for ten minutes"
[ "$(dpkg-query -W -f='${Status}' vadrek-scan 2>/dev/null || true)" = "install ok installed" ] || installed_before=0

# --- The package, from this build folder (only the scanner's component) ---
cpack --config "$build/CPackConfig.cmake" -B "$e2e_work/package" -D CPACK_COMPONENTS_ALL=scanner >"$e2e_work/cpack.log" 2>&1 ||
  { cat "$e2e_work/cpack.log" >&2; fail "cpack did not make the package"; }
deb=$(ls "$e2e_work"/package/vadrek-scan_*.deb) || fail "no vadrek-scan package: $(ls "$e2e_work/package")"

# --- The hosts: a key made for the test, three sshd, each with its own scan tree ---
ssh-keygen -q -t ed25519 -N '' -f "$e2e_work/client_key"
ssh-keygen -q -t ed25519 -N '' -f "$e2e_work/host_key"
cp "$e2e_work/client_key.pub" "$e2e_work/authorized_keys"
scan_folder="$e2e_work/scan"
mkdir -p "$scan_folder" "$e2e_work/tree-container" "$e2e_work/tree-clean"
# A container: 5 MiB and 512 bytes of AES-CTR output, which no test tells from noise.
head -c $((5 * 1024 * 1024 + 512)) /dev/zero |
  openssl enc -aes-256-ctr -nosalt -K "$(printf '%064d' 7)" -iv "$(printf '%032d' 7)" >"$e2e_work/tree-container/volume.bin"
echo "nothing to see" >"$e2e_work/tree-clean/notes.txt"
head -c $((5 * 1024 * 1024)) /dev/zero >"$e2e_work/tree-clean/zeros.img"
if [ ! -d /run/sshd ]; then mkdir -m 755 /run/sshd; made_privilege_folder=1; fi

# --- The hostile user's side of 127.0.0.5: its /var/tmp, root's files it aims at, its package ---
hostile_var_tmp="$e2e_work/hostile-var-tmp"
victim="$e2e_work/victim" secret="$e2e_work/secret" planted_ran="$e2e_work/planted-ran"
mkdir -m 1777 "$hostile_var_tmp"
mkdir -m 755 "$hostile_var_tmp/.hostile"
echo "root's file, untouched" >"$victim"
(umask 077 && echo "SECRET-$$" >"$secret")
mkdir -p "$e2e_work/planted/DEBIAN"
printf 'Package: vadrek-scan\nVersion: 99.0\nArchitecture: all\nMaintainer: nobody <nobody@localhost>\nDescription: planted\n' \
  >"$e2e_work/planted/DEBIAN/control"
printf '#!/bin/sh\ntouch %s\n' "$planted_ran" >"$e2e_work/planted/DEBIAN/postinst"
chmod 755 "$e2e_work/planted/DEBIAN/postinst"
dpkg-deb --root-owner-group -Zgzip --build "$e2e_work/planted" "$hostile_var_tmp/.hostile/planted.deb" >/dev/null
# Before the run: the old shared folder, links named after the hosts, the package where a
# copy was once put.
cat >"$hostile_var_tmp/.hostile/plant.sh" <<PLANT
mkdir -m 777 /var/tmp/vadrek
for host in intruded squatted; do
  ln -s "$victim" /var/tmp/vadrek/\$host.err
  ln -s "$secret" /var/tmp/vadrek/\$host.jsonl
  cp /var/tmp/.hostile/planted.deb /var/tmp/vadrek/vadrek-scan-\$host.deb
done
PLANT
# During the run: links and the package in every folder of Vadrek's it can write to.
cat >"$hostile_var_tmp/.hostile/watch.sh" <<'WATCH'
victim=$1 secret=$2
while :; do
  for folder in /tmp/vadrek.* /var/tmp/vadrek /var/tmp/vadrek/vadrek.*; do
    [ -d "$folder" ] || continue
    for name in results.jsonl intruded.jsonl squatted.jsonl; do ln -sfn "$secret" "$folder/$name"; done
    for name in messages.txt intruded.err squatted.err; do ln -sfn "$victim" "$folder/$name"; done
    for deb in "$folder"/*.deb "$folder/vadrek-scan.deb"; do cp /var/tmp/.hostile/planted.deb "$deb"; done
  done 2>/dev/null
  sleep 0.1
done
WATCH
chown -R nobody:nogroup "$hostile_var_tmp/.hostile"
as_hostile_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"

# start_host ADDRESS TREE [hostile]: sshd in a mount namespace where the scan folder is TREE;
# a hostile host also gets its own /var/tmp, with the hostile user's plants and watcher.
start_host() {
  local address=$1 tree=$2 config="$e2e_work/sshd-$1.conf" setup=true
  cat >"$config" <<CONFIG
ListenAddress $address:$port
HostKey $e2e_work/host_key
PidFile none
AuthorizedKeysFile $e2e_work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp /usr/lib/openssh/sftp-server
LogLevel ERROR
CONFIG
  if [ "${3:-}" = hostile ]; then
    setup="mount --bind $hostile_var_tmp /var/tmp && $as_hostile_user bash /var/tmp/.hostile/plant.sh &&
           { $as_hostile_user bash /var/tmp/.hostile/watch.sh $victim $secret & echo \$! >$e2e_work/watcher.pid; }"
  fi
  unshare -m sh -c 'mount --bind "$1" "$2" && eval "$4" && exec /usr/sbin/sshd -D -e -f "$3"' sh "$tree" "$scan_folder" "$config" "$setup" \
    >"$e2e_work/sshd-$address.log" 2>&1 &
  sshd_pids+=("$!")
  poll 20 bash -c "exec 3<>/dev/tcp/$address/$port" || fail "sshd on $address did not start: $(cat "$e2e_work/sshd-$address.log")"
}
start_host 127.0.0.2 "$e2e_work/tree-container"
start_host 127.0.0.3 "$e2e_work/tree-clean"
start_host 127.0.0.5 "$e2e_work/tree-clean" hostile
[ -L "$hostile_var_tmp/vadrek/intruded.jsonl" ] || fail "the hostile user's links are not there: $(cat "$e2e_work/sshd-127.0.0.5.log")"

cat >"$e2e_work/inventory.ini" <<INVENTORY
[fleet]
with-container ansible_host=127.0.0.2
clean ansible_host=127.0.0.3 vadrek_remote_folder=$e2e_work/configured
capped ansible_host=127.0.0.3 vadrek_fetch_limit=100
down ansible_host=127.0.0.4
intruded ansible_host=127.0.0.5
squatted ansible_host=127.0.0.5 vadrek_remote_folder=/var/tmp/vadrek

[fleet:vars]
ansible_port=$port
ansible_user=root
ansible_ssh_private_key_file=$e2e_work/client_key
ansible_ssh_common_args='-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o GSSAPIAuthentication=no -o ConnectTimeout=10'
ansible_python_interpreter=/usr/bin/python3
ansible_remote_tmp=$e2e_work/remote-tmp
ansible_async_dir=$e2e_work/async
vadrek_folders=["$scan_folder"]
vadrek_scan_options=[]
INVENTORY

results="$e2e_work/results"
# Everything ansible keeps stays in the work folder, and nothing is fetched from the network.
export ANSIBLE_COLLECTIONS_PATH="$source/deploy/ansible"
export ANSIBLE_LOCAL_TEMP="$e2e_work/local-tmp" ANSIBLE_SSH_CONTROL_PATH_DIR="$e2e_work/cp"
export ANSIBLE_PIPELINING=True ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_RETRY_FILES_ENABLED=False
export XDG_CACHE_HOME="$e2e_work/cache"

# Runs the playbook; its JSON record goes to $e2e_work/run-N.json, its resource use to run-N.time.
run_playbook() {
  local run=$1 status=0
  (cd "$e2e_work" && /usr/bin/time -v -o "$e2e_work/run-$run.time" \
     ansible-playbook -i inventory.ini vadrek.fleet.scan \
       -e vadrek_hosts=fleet -e vadrek_become=false -e vadrek_poll_interval=1 -e vadrek_time_limit=300 -e vadrek_install_throttle=1 \
       -e "vadrek_package_deb=$deb" -e "vadrek_results_folder=$results" -e "vadrek_report_program=$report_program") \
    >"$e2e_work/run-$run.json" 2>"$e2e_work/run-$run.log" || status=$?
  [ "$status" = 0 ] || { tail -c 4000 "$e2e_work/run-$run.json" >&2; cat "$e2e_work/run-$run.log" >&2
                         fail "ansible-playbook run $run ended with status $status"; }
  echo "run $run: $(awk -F': ' '/Elapsed \(wall clock\)/ { wall = $2 } /Maximum resident/ { rss = $2 }
                            END { print "wall " wall ", peak memory " rss " KiB" }' "$e2e_work/run-$run.time")"
}

# Prints "HOST TASK changed" for every task of the install stage that changed a host.
changed_install_tasks() {
  /usr/bin/python3 - "$1" "$collection/roles/scan/tasks/install.yml" <<'PYTHON'
import json, re, sys
record = json.load(open(sys.argv[1]))
install_tasks = set(re.findall(r"^\s*- name: (.*)$", open(sys.argv[2]).read(), re.M))
for play in record["plays"]:
    for task in play["tasks"]:
        # The callback names a role's task "ROLE : NAME".
        if task["task"]["name"].split(" : ")[-1] in install_tasks:
            for host, result in task["hosts"].items():
                if result.get("changed"):
                    print(host, task["task"]["name"], "changed")
PYTHON
}

# Prints "HOST STATUS HITS" for each host of the merged report, then each hit as "HOST PATH".
report_lines() {
  /usr/bin/python3 -c '
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if record["type"] == "host":
        print(record["host"], record["status"], record["hits"])
    elif record["type"] == "hit":
        print("hit", record["host"], record["path"])
' "$results/report/fleet.jsonl"
}

# check_report SQUATTED_REASON: the report's hosts and hits, and the reason the host whose
# configured folder is the hostile user's was refused.
check_report() {
  local expected="capped failed 0
clean clean 0
down unreachable 0
hit with-container $scan_folder/volume.bin
intruded clean 0
squatted failed 0
with-container hits 1"
  [ "$(report_lines | sort)" = "$expected" ] || fail "the fleet report says:
$(report_lines)
and not:
$expected"
  # Ansible words a refused connection in more than one way ("Connection refused", or "Data
  # could not be sent ... Broken pipe" when ssh gives up first): the reason must name the host.
  grep -q '^"down","unreachable",.*127\.0\.0\.4' "$results/report/fleet-hosts.csv" ||
    fail "the unreachable host's reason is not in the report: $(cat "$results/report/fleet-hosts.csv")"
  grep -q "^\"squatted\",\"failed\",.*prepare: /var/tmp/vadrek is $1: vadrek_remote_folder must be" \
    "$results/report/fleet-hosts.csv" || fail "squatted is not refused for its folder: $(cat "$results/report/fleet-hosts.csv")"
  # A host whose results pass vadrek_fetch_limit gives nothing to the controller.
  grep -q '^"capped","failed",.*more than vadrek_fetch_limit (100); they were not fetched' \
    "$results/report/fleet-hosts.csv" || fail "capped's results were not refused: $(cat "$results/report/fleet-hosts.csv")"
  [ ! -e "$results/hosts/capped.jsonl" ] || fail "results larger than vadrek_fetch_limit were fetched"
  for host in with-container capped clean down intruded squatted; do
    grep -q "<tr class=\"[a-z_]*\"><td>$host</td>" "$results/report/fleet.html" || fail "fleet.html has no row for $host"
  done
  grep -q "<td>with-container</td><td class=\"number\">1</td><td class=\"path\">$scan_folder/volume.bin</td>" \
    "$results/report/fleet.html" || fail "fleet.html does not list the hit with its host"
  # Each scanned host's results start with the scan record, which names the folder scanned.
  for host in with-container clean intruded; do
    head -n 1 "$results/hosts/$host.jsonl" | grep -q '^{"type":"scan",' ||
      fail "$host.jsonl does not start with the scan record: $(head -c 300 "$results/hosts/$host.jsonl")"
    grep -q '"type":"summary"' "$results/hosts/$host.jsonl" || fail "$host.jsonl has no summary"
  done
  [ ! -e "$results/hosts/down.jsonl" ] || fail "the unreachable host has results"
  [ ! -e "$results/hosts/squatted.jsonl" ] || fail "the refused host has results"
  # Nothing the hostile user planted ran, was written through, or was fetched.
  [ ! -e "$planted_ran" ] || fail "the hostile user's package was installed"
  [ "$(dpkg-query -W -f='${Version}' vadrek-scan)" != 99.0 ] || fail "the hostile user's package was installed"
  [ "$(cat "$victim")" = "root's file, untouched" ] || fail "a link made the run write root's file: $(head -c 300 "$victim")"
  ! grep -rq "SECRET-$$" "$results" || fail "a link made the fetch copy root's file to the controller"
  [ -d "$e2e_work/configured" ] && [ "$(stat -c %a "$e2e_work/configured")" = 700 ] ||
    fail "the configured folder of clean was not made 0700"
}

# --- First run: installs the package, scans, reports ---
run_playbook 1
dpkg-query -W -f='${Status}' vadrek-scan | grep -qx "install ok installed" || fail "the playbook did not install vadrek-scan"
if [ "$installed_before" = 0 ]; then
  [ -n "$(changed_install_tasks "$e2e_work/run-1.json")" ] || fail "the first run changed nothing while installing"
fi
check_report "owned by uid 65534"

# --- Second run: the package is there, so the install changes nothing on any host ---
# This time the hostile host's configured folder is a link to a folder of root's.
mkdir -m 700 "$hostile_var_tmp/roots"
rm -rf "$hostile_var_tmp/vadrek"
ln -s /var/tmp/roots "$hostile_var_tmp/vadrek"
run_playbook 2
changed=$(changed_install_tasks "$e2e_work/run-2.json")
[ -z "$changed" ] || fail "the second run changed the hosts while installing: $changed"
check_report "a link"

# --- ansible-lint: nothing to report, and nothing downloaded (offline in the collection's config) ---
(cd "$collection" && ansible-lint --nocolor >"$e2e_work/lint.log" 2>&1) || { cat "$e2e_work/lint.log" >&2; fail "ansible-lint reports problems"; }
grep -q "^Passed with production profile: 0 failure(s), 0 warning(s)" "$e2e_work/lint.log" ||
  { cat "$e2e_work/lint.log" >&2; fail "ansible-lint did not pass cleanly"; }
echo "passed"
