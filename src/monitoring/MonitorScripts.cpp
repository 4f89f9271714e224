#include "MonitorScripts.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace MonitorScripts {

namespace {

// Every line of both scripts is ASCII; no line feed follows the last one.
constexpr char linuxText[] = R"SCRIPT(if [ ! -r /proc/stat ]; then echo '__TOVIK_UNSUPPORTED__'; exit 2; fi
model=$(awk -F: '/model name/{gsub(/^[ \t]+/,"",$2); print $2; exit}' /proc/cpuinfo)
cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 0)
printf '__TOVIK_META__%s\t%s\n' "$model" "$cores"
while true; do
  before=$(cat /proc/stat)
  sleep 1
  after=$(cat /proc/stat)
  mt=$(awk '/MemTotal/{print $2}' /proc/meminfo); ma=$(awk '/MemAvailable/{print $2}' /proc/meminfo); mu=$((mt-ma))
  printf '%s\n__SNAPSHOT__\n%s\n' "$before" "$after" | awk -v mu="$mu" -v mt="$mt" '
    /^__SNAPSHOT__$/ { second=1; next }
    /^cpu([0-9]+)? / {
      total=0; for (i=2;i<=9;i++) total+=$i; idle=$5+$6
      if (!second) { totals[$1]=total; idles[$1]=idle; next }
      if (!($1 in totals)) next
      dt=total-totals[$1]; di=idle-idles[$1]; usage=(dt>0 ? (dt-di)*100/dt : 0)
      if (usage<0) usage=0; if (usage>100) usage=100
      if ($1=="cpu") printf "__TOVIK_STATS__%.1f\t%s\t%s\n",usage,mu,mt
      else printf "__TOVIK_CORE__%s\t%.1f\n",substr($1,4),usage
    }'
  ps -eo pid=,comm=,%cpu=,%mem= --sort=-%cpu | head -n 5 | while read pid comm pcpu pmem; do printf '__TOVIK_PROC__%s\t%s\t%s\t%s\n' "$pid" "$comm" "$pcpu" "$pmem"; done
  printf '__TOVIK_END__\n'
  sleep 2
done)SCRIPT";

constexpr char windowsText[] = R"SCRIPT($ErrorActionPreference='Stop'
$tab=[char]9
$cpus=@(Get-CimInstance Win32_Processor)
$cores=($cpus | Measure-Object NumberOfLogicalProcessors -Sum).Sum
Write-Output ('__TOVIK_META__'+$cpus[0].Name+$tab+$cores)
while($true) {
  $os=Get-CimInstance Win32_OperatingSystem
  $usage=Get-CimInstance Win32_PerfFormattedData_PerfOS_Processor
  $overall=($usage | Where-Object {$_.Name -eq '_Total'}).PercentProcessorTime
  $used=[int64]($os.TotalVisibleMemorySize-$os.FreePhysicalMemory)
  $total=[int64]$os.TotalVisibleMemorySize
  Write-Output ('__TOVIK_STATS__'+$overall+$tab+$used+$tab+$total)
  $usage | Where-Object {$_.Name -match '^\d+$'} | ForEach-Object {
    Write-Output ('__TOVIK_CORE__'+$_.Name+$tab+$_.PercentProcessorTime)
  }
  Get-CimInstance Win32_PerfFormattedData_PerfProc_Process | Where-Object {$_.Name -ne '_Total' -and $_.Name -ne 'Idle'} | Sort-Object PercentProcessorTime -Descending | Select-Object -First 5 | ForEach-Object {
    Write-Output ('__TOVIK_PROC__'+$_.IDProcess+$tab+$_.Name+$tab+$_.PercentProcessorTime+$tab+[math]::Round(($_.WorkingSet/($total*1KB))*100,1))
  }
  Write-Output '__TOVIK_END__'
  Start-Sleep -Seconds 3
})SCRIPT";

} // namespace

QString linuxScript() { return QString::fromLatin1(linuxText); }

QString windowsScript() { return QString::fromLatin1(windowsText); }

QString windowsCommand()
{
    const QString script = windowsScript();
    QByteArray utf16le;
    utf16le.reserve(script.size() * 2);
    for (const QChar unit : script) {
        utf16le.append(char(unit.unicode() & 0xff));
        utf16le.append(char(unit.unicode() >> 8));
    }
    return u"powershell.exe -NoProfile -EncodedCommand "_s + QString::fromLatin1(utf16le.toBase64());
}

QString remoteCommand(const ServerProfile &profile)
{
    return profile.operatingSystem == ServerOperatingSystem::windows ? windowsCommand() : linuxScript();
}

} // namespace MonitorScripts
