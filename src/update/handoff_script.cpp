/*
 * Writes the hand-off as script text, in PowerShell or POSIX sh: the parameters first, as quoted
 * literals, then a fixed body that uses them. Each body polls for the game's process up to 900
 * times, 0.1 second apart (about 90 seconds), then tries up to 20 times to copy the files in and
 * delete the removed ones. If no attempt succeeds it copies the backups back, and in both cases it
 * starts the game again. PowerShell gets the file lists as arrays to loop over; sh gets them as
 * generated functions that the body calls.
 */
#include "update/handoff_script.h"

#include <algorithm>

namespace quorrel {

namespace {

// PowerShell ends a single-quoted string on any of these.
const char* const PS_QUOTES[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};

std::string windows_separators(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Separators are changed before quoting, so {"a/b.txt", "c"} with windows_paths becomes
// @('a\b.txt', 'c'). The @( ) keeps a single item an array, which the script's loops and its Count
// test rely on.
std::string powershell_array(const std::vector<std::string>& items, bool windows_paths) {
    if (items.empty()) return "@()";
    std::string out = "@(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += powershell_quote(windows_paths ? windows_separators(items[i]) : items[i]);
    }
    return out + ")";
}

// Run by the script itself, after the parameters above it.
constexpr const char* POWERSHELL_BODY = R"PS(
$ErrorActionPreference = 'Stop'
$utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$message) {
    try {
        $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' hand-off: ' + $message + "`n"
        [System.IO.File]::AppendAllText($logFile, $line, $utf8)
    } catch { }
}

# .NET calls throughout: the cmdlets read [ and ] in a name as wildcards.
function Copy-Into([string]$from, [string]$to) {
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($to))
    [System.IO.File]::Copy($from, $to, $true)
}

function Put-In {
    foreach ($file in $files) {
        $from = [System.IO.Path]::Combine($payload, $file)
        $to = [System.IO.Path]::Combine($install, $file)
        Copy-Into $from $to
        if ((New-Object System.IO.FileInfo($from)).Length -ne (New-Object System.IO.FileInfo($to)).Length) {
            throw ('incomplete: ' + $file)
        }
    }
    foreach ($file in $removals) {
        $stale = [System.IO.Path]::Combine($install, $file)
        if ([System.IO.File]::Exists($stale)) { [System.IO.File]::Delete($stale) }
    }
}

function Start-Game {
    if ($arguments.Count -gt 0) {
        Start-Process -FilePath $exe -WorkingDirectory $install -ArgumentList $arguments
    } else {
        Start-Process -FilePath $exe -WorkingDirectory $install
    }
}

Write-Log 'waiting for the game to close'
for ($i = 0; $i -lt 900; $i++) {
    if (-not (Get-Process -Id $gamePid -ErrorAction SilentlyContinue)) { break }
    Start-Sleep -Milliseconds 100
}
Start-Sleep -Milliseconds 500

$installed = $false
for ($n = 1; $n -le 20; $n++) {
    try {
        Put-In
        $installed = $true
        break
    } catch {
        Write-Log ('attempt ' + $n + ' failed: ' + $_.Exception.Message)
        Start-Sleep -Seconds 1
    }
}

if (-not $installed) {
    Write-Log 'could not put the update in; putting the old files back'
    foreach ($file in @($files) + @($removals)) {
        $saved = [System.IO.Path]::Combine($backup, $file)
        if ([System.IO.File]::Exists($saved)) {
            try { Copy-Into $saved ([System.IO.Path]::Combine($install, $file)) } catch { }
        }
    }
    try { Start-Game } catch { }
    exit 1
}

Write-Log 'installed; starting the game'
Start-Game
Start-Sleep -Milliseconds 500
try { Remove-Item -LiteralPath $staging -Recurse -Force } catch { }
)PS";

// The same steps for a POSIX shell. Names reach it only as single-quoted
// words in the lists at the end, so no name can become a command.
constexpr const char* SH_BODY = R"SH(
log() {
    printf '%s hand-off: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$log_file" 2>/dev/null || :
}

# A game that has exited but not yet been reaped by its parent is gone too.
game_running() {
    kill -0 "$game_pid" 2>/dev/null || return 1
    stat=$(cat "/proc/$game_pid/stat" 2>/dev/null) || return 0
    state=${stat##*) }
    [ "${state%% *}" != Z ]
}

length() {
    wc -c <"$1" | tr -d ' '
}

# Through a new name beside the old, then renamed over it: the file under its
# real name is always whole, a running program keeps its old file, and the
# new one comes with the payload's execute bits.
copy_into() {
    mkdir -p -- "$(dirname -- "$2")" || return 1
    if [ -d "$2" ]; then
        printf '%s is a folder\n' "$2" >&2
        return 1
    fi
    cp -- "$1" "$2.handoff-new" && mv -f -- "$2.handoff-new" "$2"
}

put() {
    why=$(copy_into "$payload/$1" "$install/$1" 2>&1) || {
        rm -f -- "$install/$1.handoff-new" 2>/dev/null
        [ -n "$why" ] || why="could not copy $1"
        return 1
    }
    if [ "$(length "$payload/$1")" != "$(length "$install/$1")" ]; then
        why="incomplete: $1"
        return 1
    fi
}

drop() {
    [ -e "$install/$1" ] || [ -h "$install/$1" ] || return 0
    why=$(rm -f -- "$install/$1" 2>&1) || {
        [ -n "$why" ] || why="could not delete $1"
        return 1
    }
}

restore() {
    if [ -f "$backup/$1" ]; then copy_into "$backup/$1" "$install/$1" >/dev/null 2>&1 || :; fi
}

start_game() {
    (cd -- "$install" && exec "$restart" "$@") </dev/null >/dev/null 2>&1 &
}

log 'waiting for the game to close'
i=0
while [ "$i" -lt 900 ] && game_running; do
    sleep 0.1
    i=$((i + 1))
done
sleep 0.5

installed=0
n=1
while [ "$n" -le 20 ]; do
    why=''
    if put_in; then
        installed=1
        break
    fi
    log "attempt $n failed: $why"
    sleep 1
    n=$((n + 1))
done

if [ "$installed" != 1 ]; then
    log 'could not put the update in; putting the old files back'
    put_back
    start_game_again
    exit 1
fi

log 'installed; starting the game'
start_game_again
sleep 0.5
rm -rf -- "$staging" 2>/dev/null
exit 0
)SH";

// Writes one indented call per name, such as put 'data/a.bin' || return 1. No line break is added
// here, so on_failure has to end with one or the calls would run together.
std::string sh_calls(const char* function, const std::vector<std::string>& names, const char* on_failure) {
    std::string out;
    for (const std::string& name : names)
        out += "    " + std::string(function) + " " + sh_quote(name) + on_failure;
    return out;
}

}  // namespace

// Works on bytes, since a typographic quote takes three of them in UTF-8. A match is written twice
// and skipped whole; any other byte is copied alone, so the rest of the text passes through
// unchanged. For example, it's becomes 'it''s'.
std::string powershell_quote(const std::string& text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size();) {
        bool quote = false;
        for (const char* q : PS_QUOTES) {
            const std::string mark = q;
            if (text.compare(i, mark.size(), mark) == 0) {
                out += mark + mark;
                i += mark.size();
                quote = true;
                break;
            }
        }
        if (!quote) out += text[i++];
    }
    return out + "'";
}

// For example, it's becomes 'it'\''s': three pieces that sh joins into one word. An empty text
// still gives '', so an empty argument keeps its place.
std::string sh_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each variable the body reads has to be set here under the same name, because PowerShell runs the
// file from the top. The folders are written as given; only the two relative file lists have their
// separators changed.
std::string powershell_handoff(const HandoffParams& p) {
    std::string s = "# The Quorrel: puts a downloaded update in once the game has closed.\n";
    s += "$gamePid = " + std::to_string(p.pid) + "\n";
    s += "$install = " + powershell_quote(p.install_dir) + "\n";
    s += "$payload = " + powershell_quote(p.payload_dir) + "\n";
    s += "$backup = " + powershell_quote(p.backup_dir) + "\n";
    s += "$staging = " + powershell_quote(p.staging_dir) + "\n";
    s += "$exe = " + powershell_quote(p.restart) + "\n";
    // Slashes stay as they are in the arguments: one may be an option or an address rather than a
    // path.
    s += "$arguments = " + powershell_array(p.restart_args, false) + "\n";
    s += "$logFile = " + powershell_quote(p.log_file) + "\n";
    s += "$files = " + powershell_array(p.files, true) + "\n";
    s += "$removals = " + powershell_array(p.remove, true) + "\n";
    return s + POWERSHELL_BODY;
}

std::string sh_handoff(const HandoffParams& p) {
    // The #! line has to be the very first bytes of the file for the system to pick the
    // interpreter by it.
    std::string s = "#!/bin/sh\n# The Quorrel: puts a downloaded update in once the game has closed.\n";
    s += "game_pid=" + std::to_string(p.pid) + "\n";
    s += "install=" + sh_quote(p.install_dir) + "\n";
    s += "payload=" + sh_quote(p.payload_dir) + "\n";
    s += "backup=" + sh_quote(p.backup_dir) + "\n";
    s += "staging=" + sh_quote(p.staging_dir) + "\n";
    s += "restart=" + sh_quote(p.restart) + "\n";
    s += "log_file=" + sh_quote(p.log_file) + "\n";
    // put_in calls put and drop, which the body defines further down. That works because sh looks
    // a function up when it is called, and put_in is first called after both definitions have been
    // read.
    s += "\nput_in() {\n";
    s += sh_calls("put", p.files, " || return 1\n");
    // The first call that fails ends put_in, so nothing is deleted until the whole list has been
    // copied. The next attempt starts again from the first file.
    s += sh_calls("drop", p.remove, " || return 1\n");
    // The colon does nothing and succeeds. With both lists empty the function would otherwise have
    // no command in it, which is a syntax error in sh.
    s += "    :\n}\n\nput_back() {\n";
    // No return on failure here, unlike in put_in: one file that cannot be restored must not keep
    // the others from being tried. Removed files are restored too, since an attempt may have
    // deleted some before it failed.
    s += sh_calls("restore", p.files, "\n");
    s += sh_calls("restore", p.remove, "\n");
    s += "    :\n}\n\nstart_game_again() {\n    start_game";
    // The arguments become fixed words on the start_game line, so spaces inside one do not split
    // it, and an empty list leaves a plain call.
    for (const std::string& arg : p.restart_args) s += " " + sh_quote(arg);
    s += "\n}\n";
    // The body goes last because it starts calling put_in, put_back and start_game_again as soon
    // as it is read.
    return s + SH_BODY;
}

}  // namespace quorrel
