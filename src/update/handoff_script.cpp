/*
 * Turns a HandoffParams into the text of a script, for PowerShell or for a POSIX shell. Each text
 * is built in the same order: the values as quoted variables, the functions plan_functions
 * generates from the file lists, then a fixed body with the logic. The body waits up to about 90
 * seconds for the game to close, journals its start, checks the staged files and tries to put them
 * in; if that fails it puts the old files back, and either way it starts the game. A resumed run
 * that finds a back line in the journal goes straight to putting back.
 */
#include "update/handoff_script.h"

#include <algorithm>

namespace quorrel {

namespace {

// PowerShell ends a single-quoted string on any of these.
const char* const PS_QUOTES[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};

// Applied to the relative paths of the plan only: data/maps/a.txt becomes data\maps\a.txt. The
// absolute folders in HandoffParams go into the script as they came.
std::string windows_separators(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Quotes each item by itself, so a comma or a space inside one cannot split it: the items -a and b
// c give @('-a', 'b c'). The @( ) keeps even a single item an array, which the body relies on when
// it reads $arguments.Count.
std::string powershell_array(const std::vector<std::string>& items) {
    if (items.empty()) return "@()";
    std::string out = "@(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += powershell_quote(items[i]);
    }
    return out + ")";
}

// Run by the script itself, after the parameters above it.
constexpr const char* POWERSHELL_BODY = R"PS(
if ($Resume -and $WaitPid -gt 0) { $gamePid = $WaitPid }
$ErrorActionPreference = 'Stop'
$utf8 = New-Object System.Text.UTF8Encoding($false)

# A test of the hand-off stops it dead at its Nth step, to show that every
# step can be finished from the journal; nothing else sets this.
$step = 0
function Step {
    $script:step++
    if ($env:QUORREL_TEST_HANDOFF_KILL_AT -and [string]$script:step -eq $env:QUORREL_TEST_HANDOFF_KILL_AT) {
        [System.Diagnostics.Process]::GetCurrentProcess().Kill()
    }
}

function Write-Log([string]$message) {
    try {
        $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' hand-off: ' + $message + "`n"
        [System.IO.File]::AppendAllText($logFile, $line, $utf8)
    } catch { }
}

# Each record goes in before the change it announces.
function Note([string]$record) {
    Step
    [System.IO.File]::AppendAllText($journal, $record + "`n", $utf8)
}

function Hash-Of([string]$path) {
    $sha = [System.Security.Cryptography.SHA256]::Create()
    $stream = [System.IO.File]::OpenRead($path)
    try {
        return ([System.BitConverter]::ToString($sha.ComputeHash($stream))).Replace('-', '').ToLowerInvariant()
    } finally {
        $stream.Dispose()
        $sha.Dispose()
    }
}

function Test-Whole([string]$path, [string]$hash) {
    if (-not [System.IO.File]::Exists($path)) { return $false }
    try { return (Hash-Of $path) -eq $hash } catch { return $false }
}

# .NET calls throughout: the cmdlets read [ and ] in a name as wildcards.
# A copy goes to a new name beside the target and replaces it only once its
# bytes are checked, so the file under its real name is always whole.
function Copy-Checked([string]$from, [string]$to, [string]$hash, [string]$name) {
    if ([System.IO.Directory]::Exists($to)) { throw ($name + ' is a folder') }
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($to))
    $new = $to + '.handoff-new'
    [System.IO.File]::Copy($from, $new, $true)
    if (-not (Test-Whole $new $hash)) {
        [System.IO.File]::Delete($new)
        throw ('incomplete: ' + $name)
    }
    if ([System.IO.File]::Exists($to)) {
        [System.IO.File]::Replace($new, $to, [NullString]::Value)
    } else {
        [System.IO.File]::Move($new, $to)
    }
}

function Staged([string]$file, [string]$hash) {
    if (-not (Test-Whole ([System.IO.Path]::Combine($payload, $file)) $hash)) {
        throw ('the staged ' + $file + ' is not whole')
    }
}

function Put([string]$file, [string]$hash) {
    Step
    Copy-Checked ([System.IO.Path]::Combine($payload, $file)) ([System.IO.Path]::Combine($install, $file)) $hash $file
}

function Drop([string]$file) {
    Step
    $stale = [System.IO.Path]::Combine($install, $file)
    if ([System.IO.File]::Exists($stale)) { [System.IO.File]::Delete($stale) }
}

# A file the update added: no backup of it exists. A folder in its place is
# not the update's.
function Unadd([string]$file) {
    Step
    $added = [System.IO.Path]::Combine($install, $file)
    foreach ($path in @($added, ($added + '.handoff-new'))) {
        if ([System.IO.File]::Exists($path)) { [System.IO.File]::Delete($path) }
    }
}

function Restore([string]$file, [string]$hash) {
    Step
    $to = [System.IO.Path]::Combine($install, $file)
    if ([System.IO.File]::Exists($to + '.handoff-new')) { [System.IO.File]::Delete($to + '.handoff-new') }
    if (Test-Whole $to $hash) { return }
    # The new file goes first: on a full disk its room is what the old one needs.
    if ([System.IO.File]::Exists($to)) { [System.IO.File]::Delete($to) }
    Copy-Checked ([System.IO.Path]::Combine($backup, $file)) $to $hash $file
}

function Remove-Folder([string]$folder) {
    $path = [System.IO.Path]::Combine($install, $folder)
    try {
        if ([System.IO.Directory]::Exists($path) -and
            -not [System.IO.Directory]::EnumerateFileSystemEntries($path).GetEnumerator().MoveNext()) {
            [System.IO.Directory]::Delete($path)
        }
    } catch { }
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

if ($Resume) {
    Write-Log 'finishing the update that was interrupted'
    try { Note ('run ' + $PID) } catch { }
} else {
    try {
        Note ('begin ' + $newTag + ' ' + $oldTag)
        Note ('run ' + $PID)
    } catch {
        Write-Log 'could not write the journal; nothing was changed'
        try { Start-Game } catch { }
        exit 1
    }
}

$back = $false
try { $back = [System.IO.File]::ReadAllLines($journal) -contains 'back' } catch { }
if (-not $back) {
    try { Test-Staged } catch {
        Write-Log ($_.Exception.Message + '; putting the old files back')
        $back = $true
        try { Note 'back' } catch { }
    }
}
if (-not $back) {
    $installed = $false
    for ($n = 1; $n -le $attempts; $n++) {
        try {
            Put-In
            $installed = $true
            break
        } catch {
            Write-Log ('attempt ' + $n + ' failed: ' + $_.Exception.Message)
            Start-Sleep -Seconds 1
        }
    }
    if ($installed) {
        try { Note 'installed' } catch { }
        Write-Log 'installed; starting the game'
        Start-Game
        Start-Sleep -Milliseconds 500
        try { Remove-Item -LiteralPath $staging -Recurse -Force } catch { }
        exit 0
    }
    Write-Log 'could not put the update in; putting the old files back'
    try { Note 'back' } catch { }
}

$why = ''
for ($n = 1; $n -le $attempts; $n++) {
    try {
        Put-Back
        try { Note 'restored' } catch { }
        Write-Log 'the old files are back; starting the game'
        try { Start-Game } catch { }
        exit 1
    } catch {
        $why = $_.Exception.Message -replace "[`r`n]", ' '
        Write-Log ('putting back, attempt ' + $n + ' failed: ' + $why)
        Start-Sleep -Seconds 1
    }
}
try { Note ('stuck ' + $why) } catch { }
Write-Log ('could not put the old files back either: ' + $why)
try { Start-Game } catch { }
exit 1
)PS";

// The same steps for a POSIX shell. Names reach it only as single-quoted
// words in the functions above it, so no name can become a command.
constexpr const char* SH_BODY = R"SH(
mode=${1:-}
if [ "$mode" = resume ] && [ -n "${2:-}" ]; then game_pid=$2; fi

# A test of the hand-off stops it dead at its Nth step, to show that every
# step can be finished from the journal; nothing else sets this.
step=0
step() {
    step=$((step + 1))
    if [ "$step" = "${QUORREL_TEST_HANDOFF_KILL_AT:-}" ]; then kill -KILL $$; fi
}

log() {
    printf '%s hand-off: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$log_file" 2>/dev/null || :
}

# Each record goes in before the change it announces.
note() {
    step
    printf '%s\n' "$1" >>"$journal" 2>/dev/null
}

# A game that has exited but not yet been reaped by its parent is gone too.
game_running() {
    kill -0 "$game_pid" 2>/dev/null || return 1
    stat=$(cat "/proc/$game_pid/stat" 2>/dev/null) || return 0
    state=${stat##*) }
    [ "${state%% *}" != Z ]
}

whole() {
    [ -f "$1" ] && [ "$(sha256sum <"$1" 2>/dev/null | cut -c1-64)" = "$2" ]
}

# Through a new name beside the target, renamed over it once its bytes are
# checked: the file under its real name is always whole, a running program
# keeps its old file, and the new one comes with the source's execute bits.
# Answers 2 when the copy's bytes are wrong.
copy_checked() {
    mkdir -p -- "$(dirname -- "$2")" || return 1
    if [ -d "$2" ]; then
        printf '%s is a folder\n' "$2" >&2
        return 1
    fi
    cp -- "$1" "$2.handoff-new" || {
        rm -f -- "$2.handoff-new"
        return 1
    }
    whole "$2.handoff-new" "$3" || {
        rm -f -- "$2.handoff-new"
        return 2
    }
    mv -f -- "$2.handoff-new" "$2"
}

checked_why() {
    case $2 in
        2) why="incomplete: $1" ;;
        *) [ -n "$why" ] || why="could not copy $1" ;;
    esac
    return 1
}

staged() {
    whole "$payload/$1" "$2" || {
        why="the staged $1 is not whole"
        return 1
    }
}

put() {
    step
    why=$(copy_checked "$payload/$1" "$install/$1" "$2" 2>&1) || checked_why "$1" $?
}

drop() {
    step
    [ -e "$install/$1" ] || [ -h "$install/$1" ] || return 0
    why=$(rm -f -- "$install/$1" 2>&1) || {
        [ -n "$why" ] || why="could not delete $1"
        return 1
    }
}

# A file the update added: no backup of it exists. A folder in its place is
# not the update's.
unadd() {
    step
    rm -f -- "$install/$1.handoff-new" 2>/dev/null
    if [ -d "$install/$1" ] && [ ! -h "$install/$1" ]; then return 0; fi
    why=$(rm -f -- "$install/$1" 2>&1) || {
        [ -n "$why" ] || why="could not delete $1"
        return 1
    }
}

restore() {
    step
    rm -f -- "$install/$1.handoff-new" 2>/dev/null
    whole "$install/$1" "$2" && return 0
    # The new file goes first: on a full disk its room is what the old one needs.
    why=$(rm -f -- "$install/$1" 2>&1) || {
        [ -n "$why" ] || why="could not delete $1"
        return 1
    }
    why=$(copy_checked "$backup/$1" "$install/$1" "$2" 2>&1) || checked_why "$1" $?
}

remove_folder() {
    rmdir -- "$install/$1" 2>/dev/null || :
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

if [ "$mode" = resume ]; then
    log 'finishing the update that was interrupted'
    note "run $$" || :
elif ! { note "begin $new_tag $old_tag" && note "run $$"; }; then
    log 'could not write the journal; nothing was changed'
    start_game_again
    exit 1
fi

back=0
if grep -qx back "$journal" 2>/dev/null; then
    back=1
else
    why=''
    if ! payload_whole; then
        log "$why; putting the old files back"
        back=1
        note back || :
    fi
fi

if [ "$back" = 0 ]; then
    n=1
    while [ "$n" -le "$attempts" ]; do
        why=''
        if put_in; then
            note installed || :
            log 'installed; starting the game'
            start_game_again
            sleep 0.5
            rm -rf -- "$staging" 2>/dev/null
            exit 0
        fi
        log "attempt $n failed: $why"
        sleep 1
        n=$((n + 1))
    done
    log 'could not put the update in; putting the old files back'
    note back || :
fi

n=1
while [ "$n" -le "$attempts" ]; do
    why=''
    if put_back; then
        note restored || :
        log 'the old files are back; starting the game'
        start_game_again
        exit 1
    fi
    why=$(printf '%s' "$why" | tr '\r\n' '  ')
    log "putting back, attempt $n failed: $why"
    sleep 1
    n=$((n + 1))
done
note "stuck $why" || :
log "could not put the old files back either: $why"
start_game_again
exit 1
)SH";

// One call a line, each argument quoted for the script's language.
using Quote = std::string (*)(const std::string&);

// Builds one indented line: put with a.txt and ab12, sh_quote and " || return 1" gives put 'a.txt'
// 'ab12' || return 1. The function name and the ending go in unquoted, so they must be fixed text
// from ScriptNames; anything that comes from the update belongs in args.
std::string call(const char* function, std::initializer_list<std::string> args, Quote quote,
                 const char* after) {
    std::string out = "    " + std::string(function);
    for (const std::string& arg : args) out += " " + quote(arg);
    return out + after + "\n";
}

// The generated functions both scripts share by name: whether every new file
// is staged whole, putting the new files in (the program last, after the
// removals, so that a program that starts is one whose files are all in), and
// putting the old ones back (what the update added goes first, which frees
// room on a full disk; the program again last).
struct ScriptNames {
    // Must be spelled exactly as the script bodies define them. The C++ compiler cannot check
    // this, and a wrong name would fail only when the script runs, with the game already closed.
    const char *staged, *put, *drop, *unadd, *restore, *remove_folder;
    // Unlike the names above, these are whole opening lines, such as "put_in() {" with its
    // newline, since the two languages declare functions differently. The bodies call the
    // functions by the names inside them.
    const char *payload_whole, *put_in, *put_back;
    // Empty for PowerShell, where a failed step throws and so leaves the function by itself. The
    // shell would carry on with the next line, so there it is " || return 1".
    const char* after;  // after each call, so that a failure ends the function with it
    // The shell's version starts with a lone ":", because a shell function with no commands is a
    // syntax error and an empty list must still give a valid script. It also makes a function that
    // reaches its end answer 0.
    const char* end;    // the function's last line
};

// Writes out the three generated functions as flat lists of calls, with no loops or data tables in
// the script. The body runs put_in and put_back afresh on each attempt, from the first line, so
// every call in them has to be harmless when repeated: put copies again, drop passes over a
// missing file, and restore returns early when the old file is already whole.
std::string plan_functions(const HandoffParams& p, const ScriptNames& n, Quote quote,
                           std::string (*path)(const std::string&)) {
    // Pointers into p, which outlives this call; the program joins the other new files here
    // because its staged copy is checked like theirs.
    std::vector<const HandoffFile*> news;
    for (const HandoffFile& f : p.files) news.push_back(&f);
    if (p.program) news.push_back(&*p.program);

    // The body runs this before it changes any installed file on the way forward, so a damaged
    // payload is found while the old files are still in place.
    std::string s = std::string(n.payload_whole);
    for (const HandoffFile* f : news) s += call(n.staged, {path(f->path), f->sha256}, quote, n.after);
    s += n.end;

    s += n.put_in;
    for (const HandoffFile& f : p.files) s += call(n.put, {path(f.path), f.sha256}, quote, n.after);
    // Only the path is passed, as nothing is copied and there is no hash to compare. The backup's
    // hash matters on the way back.
    for (const HandoffFile& f : p.remove) s += call(n.drop, {path(f.path)}, quote, n.after);
    // Until this line has run, the old program is still under its real name. An attempt that fails
    // earlier therefore never leaves the new program beside files that are only partly updated.
    if (p.program) s += call(n.put, {path(p.program->path), p.program->sha256}, quote, n.after);
    s += n.end;

    // The backup's hash decides how one file is undone. With a hash an old file existed, so it is
    // copied back and checked against it; without one the path held no regular file before the
    // update, so what the update put there is deleted. For a.txt with no backup the shell line is
    // unadd 'a.txt' || return 1.
    auto back = [&](const HandoffFile& f) {
        return f.backup_sha256 ? call(n.restore, {path(f.path), *f.backup_sha256}, quote, n.after)
                               : call(n.unadd, {path(f.path)}, quote, n.after);
    };
    s += n.put_back;
    // Two passes over the same list, additions before replacements. If a and c have backups and b
    // has none, the calls come out as unadd b, restore a, restore c.
    for (const HandoffFile& f : p.files)
        if (!f.backup_sha256) s += back(f);
    for (const HandoffFile& f : p.files)
        if (f.backup_sha256) s += back(f);
    // A listed removal with no backup was not there when the backup was made, so there is nothing
    // to put back. It gets no unadd either, since the update never placed a file at that path.
    for (const HandoffFile& f : p.remove)
        if (f.backup_sha256) s += back(f);
    // Has to follow the unadd calls, which empty these folders, and keep the deepest-first order
    // it is given. A folder that still holds something is left where it is and does not fail the
    // function, as the script's folder removal ignores errors.
    for (const std::string& folder : p.added_dirs) s += call(n.remove_folder, {path(folder)}, quote, n.after);
    // Works for both cases: a program that had no backup is deleted, one that had is restored.
    // Coming last, it is only reached once every other old file is back.
    if (p.program) s += back(*p.program);
    s += n.end;
    return s;
}

// Stands in for windows_separators in the shell script, where plan_functions needs a path function
// but the forward slashes are already right.
std::string same_path(const std::string& path) { return path; }

}  // namespace

// Inside single quotes PowerShell expands nothing, so $ and backticks stay as they are and only
// the quote marks need care. Each mark is doubled, which PowerShell reads as one literal mark:
// it's becomes 'it''s'. Every kind in PS_QUOTES must be handled, or a curly quote in a folder name
// would end the string early and the rest would run as code.
std::string powershell_quote(const std::string& text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size();) {
        bool quote = false;
        for (const char* q : PS_QUOTES) {
            const std::string mark = q;
            // Compares bytes, as a curly quote takes three in UTF-8. Near the end of the text
            // compare looks at what is left, so a shorter remainder simply does not match.
            if (text.compare(i, mark.size(), mark) == 0) {
                out += mark + mark;
                // Steps over the whole mark, one byte or three, so that its later bytes are not
                // copied a second time.
                i += mark.size();
                quote = true;
                break;
            }
        }
        if (!quote) out += text[i++];
    }
    return out + "'";
}

// A single-quoted shell word has no escape for its own quote, so each one closes the word, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which still
// counts as an argument instead of vanishing.
std::string sh_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The order matters. The variables and generated functions must come before the body, which starts
// running as soon as it is reached. The generated functions may call Put or Restore although the
// body defines them further down, because PowerShell looks a function up when the call runs.
std::string powershell_handoff(const HandoffParams& p) {
    std::string s = "# The Quorrel: puts a downloaded update in once the game has closed.\n";
    // Only comments may stand before param in a script, so this stays the first statement. The
    // names are the switches start_handoff passes when it resumes an interrupted hand-off.
    s += "param([switch]$Resume, [long]$WaitPid = 0)\n";
    // The process to wait for on a first run. On a resumed run this game has long gone, and the
    // body puts $WaitPid in its place.
    s += "$gamePid = " + std::to_string(p.pid) + "\n";
    s += "$install = " + powershell_quote(p.install_dir) + "\n";
    s += "$payload = " + powershell_quote(p.payload_dir) + "\n";
    s += "$backup = " + powershell_quote(p.backup_dir) + "\n";
    s += "$staging = " + powershell_quote(p.staging_dir) + "\n";
    s += "$journal = " + powershell_quote(p.journal) + "\n";
    s += "$exe = " + powershell_quote(p.restart) + "\n";
    s += "$arguments = " + powershell_array(p.restart_args) + "\n";
    s += "$logFile = " + powershell_quote(p.log_file) + "\n";
    s += "$newTag = " + powershell_quote(p.new_tag) + "\n";
    s += "$oldTag = " + powershell_quote(p.old_tag) + "\n";
    // A limit for each direction on its own: with 20, the body makes up to 20 tries at putting in
    // and then up to 20 at putting back, pausing a second after each failure.
    s += "$attempts = " + std::to_string(p.attempts) + "\n\n";
    const ScriptNames names{"Staged",
                            "Put",
                            "Drop",
                            "Unadd",
                            "Restore",
                            "Remove-Folder",
                            "function Test-Staged {\n",
                            "function Put-In {\n",
                            "function Put-Back {\n",
                            "",
                            "}\n\n"};
    s += plan_functions(p, names, powershell_quote, windows_separators);
    return s + POWERSHELL_BODY;
}

// The same layout as powershell_handoff. There is no parameter line: the body reads resume and the
// process to wait for from $1 and $2.
std::string sh_handoff(const HandoffParams& p) {
    std::string s = "#!/bin/sh\n# The Quorrel: puts a downloaded update in once the game has closed.\n";
    s += "game_pid=" + std::to_string(p.pid) + "\n";
    s += "install=" + sh_quote(p.install_dir) + "\n";
    s += "payload=" + sh_quote(p.payload_dir) + "\n";
    s += "backup=" + sh_quote(p.backup_dir) + "\n";
    s += "staging=" + sh_quote(p.staging_dir) + "\n";
    s += "journal=" + sh_quote(p.journal) + "\n";
    s += "restart=" + sh_quote(p.restart) + "\n";
    s += "log_file=" + sh_quote(p.log_file) + "\n";
    s += "new_tag=" + sh_quote(p.new_tag) + "\n";
    s += "old_tag=" + sh_quote(p.old_tag) + "\n";
    s += "attempts=" + std::to_string(p.attempts) + "\n\n";
    const ScriptNames names{"staged",
                            "put",
                            "drop",
                            "unadd",
                            "restore",
                            "remove_folder",
                            "payload_whole() {\n",
                            "put_in() {\n",
                            "put_back() {\n",
                            " || return 1",
                            "    :\n}\n\n"};
    s += plan_functions(p, names, sh_quote, same_path);
    // A plain POSIX shell has no arrays, so the restart arguments are written out as quoted words
    // of a function. The arguments --level and two words give start_game '--level' 'two words'.
    // The body calls this wherever it starts the game, and start_game passes the words on
    // unchanged through "$@".
    s += "start_game_again() {\n    start_game";
    for (const std::string& arg : p.restart_args) s += " " + sh_quote(arg);
    s += "\n}\n";
    return s + SH_BODY;
}

}  // namespace quorrel
