#!/bin/sh
# The way a user would forward notifications without Quillmark: poll the Notification Center
# database with the sqlite3 tool once a second and post each new record with one curl call.
# Used by bench_forwarding as the baseline for CPU per forwarded notification.
#
#   ntfy-shell-baseline.sh DATABASE SERVER_URL CA_FILE AFTER_RECORD_ID COUNT
#
# Exits once COUNT notifications have been posted.
set -eu
database=$1
url=$2
authority=$3
last=$4
wanted=$5
sent=0
while [ "$sent" -lt "$wanted" ]; do
  rows=$(sqlite3 -readonly -separator ' ' "$database" \
    "SELECT r.rec_id, COALESCE(a.identifier, '') FROM record AS r LEFT JOIN app AS a ON r.app_id = a.app_id
     WHERE r.rec_id > $last ORDER BY r.rec_id;")
  if [ -n "$rows" ]; then
    while read -r id app; do
      curl --silent --show-error --output /dev/null --cacert "$authority" \
        --header 'Content-Type: application/json' --header "X-Quillmark-Delivery-ID: shell-$id" \
        --data "{\"topic\":\"qm-bench\",\"title\":\"$app\",\"message\":\"New notification\"}" "$url"
      last=$id
      sent=$((sent + 1))
    done <<ROWS
$rows
ROWS
  fi
  if [ "$sent" -lt "$wanted" ]; then
    sleep 1
  fi
done
