@echo off
rem Removes what install.cmd (or the DefaultInstall section of tavrin.inf) added: the
rem raw YUV handler entries that point to our driver, with any entry they replaced put
rem back; then the TRQ4 registration, the driver files, the uninstall entry and the kept
rem copies of tavrin.inf and this script (DefaultUninstall).
rem
rem   uninstall.cmd                  with tavrin.inf next to it
rem   uninstall.cmd /from <folder>   with tavrin.inf in that folder
rem
rem Run it as an administrator: from the folder the codec was installed from, or from
rem Program Files\Tavrin Video, where the installation keeps tavrin.inf and this script.
rem The "Tavrin Video" entry of Apps & features runs a copy of it in TEMP with /from that
rem folder, since the uninstall removes the folder; run there by hand, it does the same.
rem It says what it removed (or that nothing is installed), and exits with 1 and a
rem message when it cannot.
setlocal enableextensions
set "HERE=%~dp0"
if /i "%~1"=="/from" set "HERE=%~2\"
set "RUNDLL=%SystemRoot%\System32\rundll32.exe"
set "SYS=%SystemRoot%\System32"
if exist "%SystemRoot%\Sysnative\rundll32.exe" (
    set "RUNDLL=%SystemRoot%\Sysnative\rundll32.exe"
    set "SYS=%SystemRoot%\Sysnative"
)
set "KEY=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
set "OURS=HKLM\Software\Tavrin Video"
set "SAVE=%OURS%\Replaced handlers"
set "ENTRY=HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin Video"
set "VIEW=/reg:32"
if exist "%SystemRoot%\SysWOW64\" set "VIEW=/reg:64"
set "KEPT="
for /f "tokens=1,2,*" %%a in ('reg query "%ENTRY%" /v InstallLocation %VIEW% 2^>nul') do if /i "%%a"=="InstallLocation" set "KEPT=%%c"

rem Run from the kept folder: go on from a copy of this script in TEMP.
if /i "%~1"=="/from" goto :copy_done
if not defined KEPT goto :copy_done
if /i not "%HERE%"=="%KEPT%\" goto :copy_done
copy /y "%~f0" "%TEMP%\tavrin-uninstall.cmd" >nul
if errorlevel 1 (
    echo Nothing was removed: uninstall.cmd cannot copy itself to %TEMP%.
    exit /b 1
)
"%TEMP%\tavrin-uninstall.cmd" /from "%KEPT%"
:copy_done

rem ---- nothing of ours installed: say so, and change nothing
set "FOUND="
if defined KEPT set "FOUND=1"
for %%f in (tavrin32.dll tavrin64.dll) do if exist "%SYS%\%%f" set "FOUND=1"
if exist "%SystemRoot%\SysWOW64\tavrin32.dll" set "FOUND=1"
call :key "%ENTRY%" %VIEW%
call :key "%OURS%" /reg:64
call :key "%OURS%" /reg:32
for %%v in (/reg:64 /reg:32) do for %%h in (trq4 i420 yuy2 yvu9) do call :ours %%v vidc.%%h
if defined FOUND goto :installed
echo Tavrin Video is not installed: there is nothing to remove.
exit /b 0
:installed

if exist "%HERE%tavrin.inf" goto :inf_there
echo Nothing was removed: tavrin.inf not found in %HERE%
exit /b 1
:inf_there
set "PROBE=%SYS%\tavrin-uninstall-check.tmp"
copy /y nul "%PROBE%" >nul 2>&1
if exist "%PROBE%" goto :admin
echo Nothing was removed: uninstall.cmd cannot write to %SystemRoot%\System32.
echo Run it from a command prompt opened as an administrator.
if /i "%~1"=="/from" pause
exit /b 1
:admin
del "%PROBE%"

if "%VIEW%"=="/reg:64" (
    call :unregister /reg:64 tavrin64.dll
    call :unregister /reg:32 tavrin32.dll
) else (
    call :unregister /reg:32 tavrin32.dll
)
"%RUNDLL%" setupapi.dll,InstallHinfSection DefaultUninstall 128 %HERE%tavrin.inf
cd /d "%SystemRoot%"
if defined KEPT rd "%KEPT%" 2>nul

rem ---- what is left, if anything
set "FAILED="
for %%f in (tavrin32.dll tavrin64.dll) do if exist "%SYS%\%%f" call :left "%SystemRoot%\System32\%%f"
if "%VIEW%"=="/reg:64" if exist "%SystemRoot%\SysWOW64\tavrin32.dll" call :left "%SystemRoot%\SysWOW64\tavrin32.dll"
reg query "%KEY%" /v vidc.trq4 %VIEW% >nul 2>&1
if not errorlevel 1 call :left "vidc.trq4 in %KEY%"
reg query "%ENTRY%" %VIEW% >nul 2>&1
if not errorlevel 1 call :left "the uninstall entry %ENTRY%"
if defined KEPT if exist "%KEPT%\" call :left "%KEPT%"
if defined FAILED (
    echo Tavrin Video was not removed completely: close the programs that use it and run
    echo uninstall.cmd again as an administrator.
    if /i "%~1"=="/from" pause
    exit /b 1
)
echo Tavrin Video removed: the driver files, vidc.trq4, our raw handler entries (any
echo replaced ones put back), the uninstall entry and the kept folder %KEPT%.
exit /b 0

rem :key <key> <registry view>: sets FOUND when the key is there.
:key
reg query %1 %2 >nul 2>&1
if not errorlevel 1 set "FOUND=1"
exit /b 0

rem :ours <registry view> <handler>: sets FOUND when the handler names one of our DLLs.
:ours
set "CUR="
for /f "tokens=1,2,*" %%a in ('reg query "%KEY%" /v %2 %1 2^>nul') do if /i "%%a"=="%2" if /i "%%b"=="REG_SZ" set "CUR=%%c"
if /i "%CUR%"=="tavrin32.dll" set "FOUND=1"
if /i "%CUR%"=="tavrin64.dll" set "FOUND=1"
exit /b 0

:left
echo still there: %~1
set "FAILED=1"
exit /b 0

rem :unregister <registry view> <driver file>
:unregister
for %%h in (i420 yuy2 yvu9) do call :unregister_one %1 %2 vidc.%%h
reg delete "%OURS%" /f %1 >nul 2>&1
exit /b 0

:unregister_one
set "CUR="
set "OLD="
for /f "tokens=1,2,*" %%a in ('reg query "%KEY%" /v %3 %1 2^>nul') do if /i "%%a"=="%3" if /i "%%b"=="REG_SZ" set "CUR=%%c"
if /i not "%CUR%"=="%2" exit /b 0
for /f "tokens=1,2,*" %%a in ('reg query "%SAVE%" /v %3 %1 2^>nul') do if /i "%%a"=="%3" if /i "%%b"=="REG_SZ" set "OLD=%%c"
if defined OLD (
    reg add "%KEY%" /v %3 /d "%OLD%" /f %1 >nul
) else (
    reg delete "%KEY%" /v %3 /f %1 >nul
)
exit /b 0
