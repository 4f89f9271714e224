# shellcheck shell=sh
# The server's side of placing a copy: POSIX sh over the same rules as the
# local placing. The program sends one entry function with every function
# and constant it uses, joined into one line (a login shell of another kind
# then still hands it to sh whole), as `sh -c '<script>' sh <arguments>`.
# So: comments stand on lines of their own, and every line ends where a
# blank may stand for the line break (after ";", "&", "&&", "||", "|", "{",
# "then", "do", "else", "in" or ";;").
#
# The placing runs in the C locale: what the system says comes back in
# words the program turns into its own sentences. f counts failures, h the
# held files and z the files damaged by a write that failed.

# The program fills these in, each @name@ as one quoted word.
qm_marker=@marker@
qm_result=@result@
qm_margin_kb=@margin_kb@
qm_held_from=@held_from@
qm_held_limit=@held_limit@
qm_held_seconds=@held_seconds@
qm_arrival_question=@arrival_question@
qm_arrived_record=@arrived_record@
qm_written_back_check=@written_back_check@
qm_written_back_every=@written_back_every@
qm_outcome_seconds=@outcome_seconds@
qm_write_back_script=@write_back_script@

# Removes its arguments; a folder that scp made read-only is made writable
# first (find, unlike chmod -R, follows no link named on its command line).
qm_rm() {
	rm -rf -- "$@" 2>/dev/null || {
		find "$@" -type d ! -perm -u+w -exec chmod u+w -- {} + 2>/dev/null;
		rm -rf -- "$@";
	};
}

# The command line of the process $1; fails where it cannot be read.
qm_args() {
	if [ -r "/proc/$1/cmdline" ]; then
		tr '\0' ' ' < "/proc/$1/cmdline";
	else
		ps -ww -o args= -p "$1" 2>/dev/null;
	fi;
}

# Whether a placing still uses the staging folder $1: its marker names a
# process that lives and whose command line names the folder (a placing's
# shell has it among its arguments), so that a number the system has
# given to another process since (after a crash) does not count. Where the
# command line cannot be read, a process that lives counts.
qm_runs() {
	p=$(cat -- "$1/$qm_marker" 2>/dev/null) || return 1;
	case $p in ''|*[!0-9]*) return 1 ;; esac;
	[ "$p" != $$ ] && kill -0 "$p" 2>/dev/null || return 1;
	a=$(qm_args "$p") || return 0;
	case $a in *"${1##*/}"*) return 0 ;; *) return 1 ;; esac;
}

# The marker that says a placing uses the folder, with the shell's
# process. The upload's session writes it when it made the folder and
# leaves it as it is: rewritten, the marker would get a block on disk at
# once (ext4 does so for a file emptied and written again), and freeing
# that block at the removal waits, on a disk mounted with "discard",
# behind the writing of the copy that the rename began.
qm_mark() {
	echo $$ > "$s/$qm_marker" 2>/dev/null;
}

# The placing begins: the locale of the words it reads, and its counts
# (w: the processes that hold replaced files).
qm_begin() {
	LC_ALL=C;
	export LC_ALL;
	f=0;
	h=0;
	w=;
	z=0;
}

# Prints the file system of $1 as "<size KB> <room KB> <inodes> <free
# inodes> <shares>". The room is what this login may still write there:
# root's reserve on ext2/3/4 counts for a root that owns it. <shares> is 0
# only for a file system known never to share a block between files (as
# a reflinked copy or a snapshot does). GNU or BusyBox stat gives the
# numbers, so that no name of a disk or of its mount point can shift
# them; without it, df's line is read from its end (inodes unknown, -1).
# Prints nothing where neither can tell. It sets variables of its own:
# call it in $( ).
qm_space() {
	x=$(stat -f -c '%S %b %f %a %c %d %T' -- "$1" 2>/dev/null) || x=;
	case $x in
		[0-9]*) ;;
		*) df -Pk -- "$1" 2>/dev/null | awk 'NR == 2 { for (i = NF; i > 4; i--) if ($i ~ /^[0-9]+%$/ && $(i - 1) ~ /^[0-9]+$/ && $(i - 2) ~ /^[0-9]+$/ && $(i - 3) ~ /^[0-9]+$/) { print $(i - 3), $(i - 1), -1, -1, 1; exit } }';
			return ;;
	esac;
	y=$(stat -c %d -- "$1" 2>/dev/null);
	# shellcheck disable=SC2086
	set -- $x;
	[ $# -ge 7 ] || return 0;
	b=$1; t=$2; f=$3; r=$4; i=$5; j=$6;
	shift 6;
	c=1;
	case $* in
		ext2/ext3|tmpfs|ramfs|msdos|vfat|exfat) c=0 ;;
	esac;
	if [ "$*" = ext2/ext3 ] && qm_reserve_is_mine && k=$(qm_kept_back "$y") && [ $((f - k)) -gt "$r" ]; then
		r=$((f - k));
	fi;
	printf '%s %s %s %s %s\n' $((t * b / 1024)) $((r * b / 1024)) "$i" "$j" "$c";
}

# Whether root's reserve on ext2/3/4 is this login's to write into: it is
# the global uid 0's, which a root of a user namespace of its own is not.
qm_reserve_is_mine() {
	[ "$(id -u)" = 0 ] || return 1;
	[ -r /proc/self/uid_map ] || return 0;
	while read -r u o _; do
		if [ "$u" = 0 ]; then [ "$o" = 0 ]; return; fi;
	done < /proc/self/uid_map;
	return 1;
}

# Prints how many blocks ext4 keeps back even from root on the device
# numbered $1, as its sysfs file says; fails where that cannot be read
# (and then root's reserve is not counted).
qm_kept_back() {
	l=$(readlink "/sys/dev/block/$(( ($1 >> 8) & 4095 | ($1 >> 32) & ~4095 )):$(( ($1 & 255) | ($1 >> 12) & ~255 ))" 2>/dev/null) &&
	k=$(cat "/sys/fs/ext4/${l##*/}/reserved_clusters" 2>/dev/null) &&
	case $k in ''|*[!0-9]*) false ;; *) echo "$k" ;; esac;
}

# Prints the probe of the file system of $1 that TargetSpace reads: its
# size and the room this login has in KB, its inodes and those free.
qm_probe() {
	# shellcheck disable=SC2046
	set -- $(qm_space "$1");
	[ $# -lt 4 ] || printf 'quellmark-space %s %s\nquellmark-inodes %s %s\n' "$1" "$2" "$3" "$4";
}

# An upload's prepare, on "$d" (the destination), "$n" (the staging
# folder's name) and "$@" (the copies' names): sets k, s, f (and t for a
# file), prints the answer, or exits 3 (no folder) or 4 (no staging folder
# can be made). A folder that cannot be written stages elsewhere only for
# targets that are files it can write into; the home folder first, as /tmp
# is often small.
qm_prepare() {
	if [ -d "$d" ]; then
		k=D;
		f=$d;
	else
		k=F;
		t=$d;
		if [ -h "$t" ]; then
			t=$(readlink -f -- "$t") && [ -n "$t" ] || exit 3;
		fi;
		f=${t%/*};
		if [ "$f" = "$t" ]; then f=.; elif [ -z "$f" ]; then f=/; fi;
	fi;
	[ -d "$f" ] || exit 3;
	s=$f/$n;
	if ! mkdir -m 700 -- "$s" 2>/dev/null; then
		w=1;
		if [ "$k" = F ]; then
			{ [ -f "$t" ] && [ -w "$t" ]; } || w=0;
		else
			[ $# -gt 0 ] || w=0;
			for x in "$@"; do { [ -f "$f/$x" ] && [ -w "$f/$x" ]; } || w=0; done;
		fi;
		[ "$w" = 1 ] || { printf 'qm-staging:U:%s\0' "$f"; mkdir -m 700 -- "$s"; exit 4; };
		s=;
		for b in "$HOME" "${TMPDIR:-/tmp}"; do
			if [ -n "$b" ] && mkdir -m 700 -- "$b/$n" 2>/dev/null; then s=$b/$n; break; fi;
		done;
		[ -n "$s" ] || exit 4;
	fi;
	# The marker names the session's shell from here on: a folder whose
	# session still lives may yet be placed from.
	qm_mark;
	# A file that the last placing here still holds (for a second at most)
	# takes room the copy may need: with too little room, the hold is
	# waited for.
	if [ "$v" -gt 0 ] 2>/dev/null; then
		qm_room "$s" "$v" || sleep "$qm_held_seconds";
	fi;
	printf 'qm-staging:%s:%s\0' "$k" "$s";
}

# Prints how many bytes of the copies (the one "$s/$m", or each of "$@" in
# "$s") the staging folder holds so far: one stat for them all, in GNU's
# words or else BSD's; a copy not begun yet counts nothing.
qm_arrived() {
	[ "$k" = F ] && set -- "$m";
	a=0;
	b=$(cd -- "$s" 2>/dev/null && {
		x=$(stat -c %s -- "$@" 2>/dev/null);
		[ -n "$x" ] || x=$(stat -f %z -- "$@" 2>/dev/null);
		printf '%s' "$x";
	});
	for x in $b; do
		case $x in ''|*[!0-9]*) ;; *) a=$((a + x)) ;; esac;
	done;
	printf '%s\0%s\0' "$qm_arrived_record" "$a";
}

# ext4 sends a file renamed over another to the disk within the rename, so
# that a crash leaves the old file or the new one: for 256 MB that took a
# tenth of a second or more after the copy. So while the copies arrive, the
# ones that will replace files are written to disk (`sync -d`) every
# qm_written_back_every bytes and when they stop growing, by a process of its own, run as its own sh
# on p (the session's shell), s (the staging folder) and the copies: it
# ends with the session or the folder, and at once without GNU's `sync -d`
# (tried on the staging folder first) or a sleep of a fraction of a second.
qm_write_back() {
	p=$1;
	s=$2;
	shift 2;
	sync -d -- "$s" 2>/dev/null || exit;
	l=0;
	q=0;
	while sleep "$qm_written_back_check" 2>/dev/null && kill -0 "$p" 2>/dev/null && [ -d "$s" ]; do
		t=0;
		for x in $(stat -c %s -- "$@" 2>/dev/null); do t=$((t + x)); done;
		if [ $((t - l)) -ge "$qm_written_back_every" ] || { [ "$t" -gt "$l" ] && [ "$t" = "$q" ]; }; then
			sync -d -- "$@" 2>/dev/null;
			l=$t;
		fi;
		q=$t;
	done;
}

# Starts qm_write_back for the copies whose target is a file the login may
# replace (a rename onto no file writes nothing at once): a separate sh,
# with no words of the session's own on its command line.
qm_start_write_back() {
	{ (
		if [ "$k" = F ]; then
			[ -f "$t" ] && [ -w "$t" ] || exit;
			set -- "$s/$m";
		else
			for x; do shift; [ -f "$f/$x" ] && [ -w "$f/$x" ] && set -- "$@" "$s/$x"; done;
			[ $# -gt 0 ] || exit;
		fi;
		exec sh -c "$qm_write_back_script" sh $$ "$s" "$@";
	) </dev/null >/dev/null 2>&1 & };
}

# stat's "links uid gid mode device size" of $1 and then $2, in GNU's
# words or else BSD's.
qm_info() {
	stat -c '%h %u %g %a %d %s' -- "$1" "$2" 2>/dev/null || stat -f '%l %u %g %Lp %d %z' -- "$1" "$2" 2>/dev/null;
}

# One field of stat for $2: GNU's format $1, else BSD's $3.
qm_one() {
	stat -c "$1" -- "$2" 2>/dev/null || stat -f "$3" -- "$2" 2>/dev/null;
}

# Tells a record (NUL-separated words) on standard output and keeps it in
# the staging folder's result file too, for a session cut before it ends.
qm_say() {
	printf '%s\0' "$@";
	printf '%s\0' "$@" >> "$s/$qm_result" 2>/dev/null;
}

# Says why the file $1 cannot be written, in the system's words.
qm_why() {
	e=$( { : >> "$1"; } 2>&1 );
	qm_say qm-failed "$1" "${e:-Permission denied}";
}

# Whether the file system of $1 has room for $2 more bytes and the margin,
# as this login may write them; where that cannot be told, it has.
qm_room() {
	[ "$2" -gt 0 ] || return 0;
	# shellcheck disable=SC2046
	set -- "$2" $(qm_space "$1");
	case $3 in ''|*[!0-9]*) return 0 ;; esac;
	[ $(($1 / 1024 + qm_margin_kb)) -le "$3" ];
}

# Prints the 512-byte blocks of the file $1 that writing it anew frees for
# certain: all of them where its file system never shares a block between
# files, else none (a reflinked copy or a snapshot may hold every one, and
# which it holds cannot be told here).
qm_alone() {
	# shellcheck disable=SC2046
	set -- "$1" $(qm_space "$1");
	if [ "$6" = 0 ]; then qm_one %b "$1" %b; else echo 0; fi;
}

# Gives the copy $2 the file $1's ACL and extended attributes (and mode and
# owner); fails where it cannot (a cp without the option, an attribute the
# login may not set).
qm_attr() {
	cp --attributes-only --preserve=mode,ownership,xattr -- "$1" "$2" 2>/dev/null;
}

# Renames the copy $1 over the file $2 (of $3 bytes). A large replaced file
# stays open in a short sleep of its own, whose output is not the
# session's: freeing its blocks then no longer holds up the run's end. A
# hold counts (in h, its process in w) only once the rename was done.
qm_mv() {
	if [ "$3" -ge "$qm_held_from" ] 2>/dev/null && [ "$h" -lt "$qm_held_limit" ] && [ -r "$2" ]; then
		# Descriptor 9 keeps the old file open for the sleep, whose own
		# input and output are none of the session's.
		# shellcheck disable=SC2094,SC2217
		{ mv -f -- "$1" "$2" 2>/dev/null && { sleep "$qm_held_seconds" </dev/null >/dev/null 2>&1 & } && h=$((h + 1)) && w="$w $!"; } 9<"$2";
	else
		mv -f -- "$1" "$2" 2>/dev/null;
	fi;
}

# Writes the bytes of $1 over the file $2 from its start, then cuts the file
# to their size $3 where it was longer (no size: not cut). The file's own
# blocks are written again, so only what it grows by is ever asked of its
# disk (emptied first, its room would be anyone's until the copy took it
# back). Prints dd's own words when that fails.
qm_over() {
	e=$(dd if="$1" of="$2" bs=1048576 conv=notrunc 2>&1) || { printf '%s\n' "$e" | grep '^dd:' | tail -n 1; return 1; };
	[ "$3" -lt "$(qm_one %s "$2" %z)" ] 2>/dev/null || return 0;
	e=$(dd if=/dev/null of="$2" bs=1 seek="$3" 2>&1) || { printf '%s\n' "$e" | grep '^dd:' | tail -n 1; return 1; };
}

# Writes the copy $1 into the file $2, only where the file system has room
# for what the file grows by beyond the blocks that are its alone (after
# letting this run's held files go: only their own sleeps are waited for,
# as the session's write-back waits for this shell). An open of its own
# checks first that the file can be written, so that only a write that
# fails after it damages the file, and then the copy stays where it is.
qm_into() {
	n=$(qm_one %s "$1" %z);
	o=$(qm_alone "$2");
	g=$((${n:-0} - ${o:-0} * 512));
	if ! qm_room "$2" "$g"; then
		# The holds' processes, one word each.
		# shellcheck disable=SC2086
		[ "$h" = 0 ] || { wait $w; h=0; w=; };
		qm_room "$2" "$g" || { qm_say qm-failed "$2" 'No space left on device'; return 1; };
	fi;
	e=$( { : >> "$2"; } 2>&1 ) || { qm_say qm-failed "$2" "$e"; return 1; };
	e=$(qm_over "$1" "$2" "$n") && { rm -f -- "$1"; return 0; };
	z=1;
	qm_say qm-damaged "$2" "$1" "$e";
	return 1;
}

# Moves the new entry $1 to $2 with the owner and mode scp gave it; a
# read-only folder is made writable for the move and gets its mode back.
qm_new() {
	q=;
	if [ -d "$1" ] && [ ! -h "$1" ] && [ ! -w "$1" ]; then
		q=$(qm_one %a "$1" %Lp);
		chmod u+w -- "$1";
	fi;
	e=$(mv -f -- "$1" "$2" 2>&1) || { [ -z "$q" ] || chmod -- "$q" "$1"; qm_say qm-failed "$2" "$e"; return 1; };
	[ -z "$q" ] || chmod -- "$q" "$2";
}

# Places the staged entry $1 on $2, a link followed. A folder merges into a
# folder; a file never replaces a folder; only a file the login may write
# is replaced, by rename only where the rename keeps the file's links,
# owner, group, mode, ACL and attributes, else by writing into it. The
# staged copy is the login's own, so its owner tells who the login is, and
# a mode that is already right is left alone (a chown or chgrp may clear
# set-id bits, so not after one).
qm_put() {
	t=$2;
	if [ -h "$t" ]; then
		# Either failing means the link leads nowhere.
		# shellcheck disable=SC2015
		t=$(readlink -f -- "$2") && [ -n "$t" ] || { qm_say qm-failed "$2" 'cannot follow the link'; return 1; };
	fi;
	if [ -d "$t" ]; then
		if [ -d "$1" ] && [ ! -h "$1" ]; then qm_merge "$1" "$t"; return 0; fi;
		qm_say qm-failed "$t" 'Is a directory';
		return 1;
	fi;
	if [ ! -f "$t" ] || [ ! -f "$1" ] || [ -h "$1" ]; then qm_new "$1" "$t"; return; fi;
	[ -w "$t" ] || { qm_why "$t"; return 1; };
	c=0;
	# The six fields of each file become $3 to $14.
	# shellcheck disable=SC2046
	set -- "$1" "$t" $(qm_info "$t" "$1");
	if [ "$3" = 1 ] && [ "$7" = "${13}" ] && {
		if [ "${10}" = 0 ]; then
			[ "$4:$5" = "${10}:${11}" ] || { chown -- "$4:$5" "$1" 2>/dev/null && c=1; };
		elif [ "${10}" = "$4" ]; then
			[ "$5" = "${11}" ] || { chgrp -- "$5" "$1" 2>/dev/null && c=1; };
		else
			false;
		fi;
	} && { [ "$c" = 0 ] && [ "$6" = "${12}" ] || chmod -- "$6" "$1" 2>/dev/null; } && qm_attr "$2" "$1" && qm_mv "$1" "$2" "$8"; then
		return 0;
	fi;
	qm_into "$1" "$2";
}

# Places every entry of the staged folder $1 into the folder $2, the
# failures counted. It keeps its own folder and target in its positional
# parameters: they are the only variables a nested call leaves alone.
qm_merge() {
	[ -w "$1" ] || chmod u+w -- "$1";
	set -- "$1" "$2" "$1"/* "$1"/.[!.]* "$1"/..?*;
	while [ $# -gt 2 ]; do
		if [ -e "$3" ] || [ -h "$3" ]; then qm_put "$3" "$2/${3##*/}" || f=1; fi;
		x=$1;
		y=$2;
		shift 3;
		set -- "$x" "$y" "$@";
	done;
	rmdir -- "$1" 2>/dev/null;
	return 0;
}

# The end: the outcome, then a line from the program that it was read.
# Without that line the result stays in the folder for the program to ask
# for; a damaged file's full copy stays in any case. The marker goes last.
qm_done() {
	qm_say qm-end "$f" "$h";
	if IFS= read -r e; then r=1; else r=0; fi;
	if [ "$z" = 1 ]; then
		[ "$r" = 0 ] || rm -f -- "$s/$qm_result";
	elif [ "$r" = 1 ]; then
		qm_rm "$s";
		return;
	else
		for x in "$s"/* "$s"/.[!.]* "$s"/..?*; do
			case $x in "$s/$qm_result"|"$s/$qm_marker") ;; *) qm_rm "$x" ;; esac;
		done;
	fi;
	rm -f -- "$s/$qm_marker";
}

# An upload's one session on its destination, staging folder name, copy
# name, room for held files and the copies' names: it prepares, waits for
# one line (answering each arrival question meanwhile), then places; the
# end of the input instead prints the probe and removes the folder.
# Signals are ignored before the staging folder is made: a session that
# goes away at any point after that still reaches the end of its input and
# removes the folder, and one cut after its line still places.
qm_upload() {
	trap '' HUP PIPE INT TERM;
	d=$1;
	n=$2;
	m=$3;
	v=$4;
	shift 4;
	qm_prepare "$@";
	qm_start_write_back "$@";
	while IFS= read -r e || { qm_probe "$s"; qm_rm "$s"; exit; }; [ "$e" = "$qm_arrival_question" ]; do
		qm_arrived "$@";
	done;
	qm_begin;
	if [ "$k" = F ]; then
		qm_put "$s/$m" "$d" || f=1;
	else
		p=${d%/};
		for e in "$@"; do qm_put "$s/$e" "$p/$e" || f=1; done;
	fi;
	qm_done;
	exit "$f";
}

# Places staged entries on their targets (pairs of staged path and target
# after the staging folder), then removes the staging folder.
qm_place() {
	trap '' HUP PIPE INT TERM;
	s=$1;
	shift;
	qm_begin;
	qm_mark;
	while [ $# -gt 1 ]; do qm_put "$1" "$2" || f=1; shift 2; done;
	qm_done;
	exit "$f";
}

# Removes the staging folders named, except one that a placing still uses
# or that holds the full copy of a damaged file; a record for each removed.
qm_cleanup() {
	for s; do
		qm_runs "$s" && continue;
		[ -f "$s/$qm_result" ] && grep -a -q qm-damaged -- "$s/$qm_result" 2>/dev/null && continue;
		qm_rm "$s" && printf '%s\0' qm-removed "$s";
	done;
}

# For a placing whose session was cut: waits while it still runs (for
# qm_outcome_seconds at most, and then leaves the folder to it), then
# prints what it had said and removes the staging folder (keeping a damaged
# file's full copy).
qm_outcome() {
	s=$1;
	i=0;
	while qm_runs "$s"; do
		[ "$i" -lt "$qm_outcome_seconds" ] || { printf '%s\0' qm-unfinished; return; };
		sleep 1;
		i=$((i + 1));
	done;
	if [ -f "$s/$qm_result" ]; then
		printf '%s\0' qm-result;
		cat -- "$s/$qm_result";
		if grep -a -q qm-damaged -- "$s/$qm_result" 2>/dev/null; then
			rm -f -- "$s/$qm_result" "$s/$qm_marker";
		else
			qm_rm "$s";
		fi;
	elif [ -d "$s" ]; then
		printf '%s\0' qm-unfinished;
	else
		printf '%s\0' qm-gone;
	fi;
}
