@echo off
rem Installs the Tavrin Video codec driver for Video for Windows programs.
rem
rem   install.cmd        the TRQ4 codec (the DefaultInstall section of tavrin.inf)
rem   install.cmd raw    also the raw YUV handlers vidc.i420, vidc.yuy2, vidc.yvu9
rem
rem Run it as an administrator from the folder that holds tavrin.inf, uninstall.cmd,
rem tavrin32.dll and (on 64-bit Windows) tavrin64.dll. On 64-bit Windows the 64-bit driver
rem goes to System32 and the 32-bit one to SysWOW64, each registered in its own registry
rem view. tavrin.inf and uninstall.cmd are kept in Program Files\Tavrin Video, which the
rem "Tavrin Video" entry of Apps & features runs to remove the codec.
rem
rem Windows has handlers of its own for some raw formats. Where "raw" replaces one, the
rem replaced entry is kept under HKLM\Software\Tavrin Video\Replaced handlers, and
rem uninstall.cmd puts it back.
rem
rem Every file, and the processor each DLL is built for, is checked before anything is
rem changed; the script says what it installed and where, and exits with 1 and a
rem message when it cannot install.
setlocal enableextensions
set "HERE=%~dp0"
set "RUNDLL=%SystemRoot%\System32\rundll32.exe"
set "SYS=%SystemRoot%\System32"
if exist "%SystemRoot%\Sysnative\rundll32.exe" (
    set "RUNDLL=%SystemRoot%\Sysnative\rundll32.exe"
    set "SYS=%SystemRoot%\Sysnative"
)
set "KEY=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
set "SAVE=HKLM\Software\Tavrin Video\Replaced handlers"
set "ENTRY=HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin Video"
if exist "%SystemRoot%\SysWOW64\" (
    set "WIN64=1"
    set "VIEW=/reg:64"
    set "NEEDED=tavrin.inf uninstall.cmd tavrin64.dll tavrin32.dll"
) else (
    set "WIN64="
    set "VIEW=/reg:32"
    set "NEEDED=tavrin.inf uninstall.cmd tavrin32.dll"
)
if /i not "%~1"=="" if /i not "%~1"=="raw" (
    echo usage: %~nx0 [raw]
    exit /b 1
)

rem ---- before anything changes: every file, and the right to write the system folder
set "MISSING="
for %%f in (%NEEDED%) do call :need %%f
if not defined MISSING goto :files_there
echo Nothing was installed: %~nx0 needs %NEEDED% in %HERE%
exit /b 1
:files_there
rem Each DLL must be built for its processor: a 64-bit DLL under the 32-bit name (or the
rem other way round) would install, and programs would then fail to open the codec.
set "WRONG="
call :machine tavrin32.dll i386 32
if defined WIN64 call :machine tavrin64.dll amd64 64
if not defined WRONG goto :machines_right
echo Nothing was installed: use the tavrin32.dll and tavrin64.dll of one release package.
exit /b 1
:machines_right
set "PROBE=%SYS%\tavrin-install-check.tmp"
copy /y nul "%PROBE%" >nul 2>&1
if not exist "%PROBE%" (
    echo Nothing was installed: %~nx0 cannot write to %SystemRoot%\System32.
    echo Run it from a command prompt opened as an administrator.
    exit /b 1
)
del "%PROBE%"

rem ---- the INF's DefaultInstall, then what it should have done
"%RUNDLL%" setupapi.dll,InstallHinfSection DefaultInstall 128 %HERE%tavrin.inf
set "FAILED="
if defined WIN64 (
    call :check_copy tavrin64.dll "%SYS%"
    call :check_copy tavrin32.dll "%SystemRoot%\SysWOW64"
) else (
    call :check_copy tavrin32.dll "%SYS%"
)
reg query "%KEY%" /v vidc.trq4 %VIEW% >nul 2>&1
if errorlevel 1 (
    echo vidc.trq4 was not registered in %KEY%.
    set "FAILED=1"
)
set "VERSION="
set "KEPT="
for /f "tokens=1,2,*" %%a in ('reg query "%ENTRY%" /v DisplayVersion %VIEW% 2^>nul') do if /i "%%a"=="DisplayVersion" set "VERSION=%%c"
for /f "tokens=1,2,*" %%a in ('reg query "%ENTRY%" /v InstallLocation %VIEW% 2^>nul') do if /i "%%a"=="InstallLocation" set "KEPT=%%c"
if not defined KEPT (
    echo The uninstall entry was not written to %ENTRY%.
    set "FAILED=1"
) else (
    call :check_kept tavrin.inf
    call :check_kept uninstall.cmd
)
if defined FAILED (
    echo The installation did not complete. Run uninstall.cmd from this folder to remove
    echo what was installed, then try again as an administrator.
    exit /b 1
)

if /i "%~1"=="raw" (
    if defined WIN64 (
        call :register /reg:64 tavrin64.dll
        call :register /reg:32 tavrin32.dll
    ) else (
        call :register /reg:32 tavrin32.dll
    )
)

rem ---- what was installed, and where
echo Tavrin Video %VERSION% installed:
if defined WIN64 (
    echo   %SystemRoot%\System32\tavrin64.dll, the driver of 64-bit programs
    echo   %SystemRoot%\SysWOW64\tavrin32.dll, the driver of 32-bit programs
    echo   vidc.trq4 registered in %KEY%, both registry views
) else (
    echo   %SystemRoot%\System32\tavrin32.dll, the driver
    echo   vidc.trq4 registered in %KEY%
)
if /i "%~1"=="raw" echo   vidc.i420, vidc.yuy2 and vidc.yvu9 registered there too; replaced entries kept in %SAVE%
echo   %KEPT%\tavrin.inf and uninstall.cmd
echo To remove it: "Tavrin Video" in Apps ^& features, or %KEPT%\uninstall.cmd
exit /b 0

rem :need <file>: the file is next to this script.
:need
if exist "%HERE%%1" exit /b 0
echo %1 not found
set "MISSING=1"
exit /b 0

rem :machine <driver file> <processor> <bits>: the DLL is built for that processor; each
rem carries the text "tavrin-machine=<processor>;" on a line of its own.
:machine
find "tavrin-machine=%2;" "%HERE%%1" >nul 2>&1
if not errorlevel 1 exit /b 0
echo %1 is not the %3-bit driver: it is not built for %3-bit programs.
set "WRONG=1"
exit /b 0

rem :check_kept <file>: the file is in the kept folder.
:check_kept
if exist "%KEPT%\%1" exit /b 0
echo %1 was not copied to %KEPT%.
set "FAILED=1"
exit /b 0

rem :check_copy <driver file> <folder>: the file is there, with the size of ours.
:check_copy
set "WANT="
set "GOT="
for %%f in ("%HERE%%1") do set "WANT=%%~zf"
if exist "%~2\%1" for %%f in ("%~2\%1") do set "GOT=%%~zf"
if not "%GOT%"=="%WANT%" (
    echo %1 was not copied to %~2.
    set "FAILED=1"
)
exit /b 0

rem :register <registry view> <driver file>
:register
for %%h in (i420 yuy2 yvu9) do call :register_one %1 %2 vidc.%%h
exit /b 0

:register_one
set "CUR="
for /f "tokens=1,2,*" %%a in ('reg query "%KEY%" /v %3 %1 2^>nul') do if /i "%%a"=="%3" if /i "%%b"=="REG_SZ" set "CUR=%%c"
rem Keep what we replace, once: a second install must not save our own entry.
if defined CUR if /i not "%CUR%"=="%2" reg add "%SAVE%" /v %3 /d "%CUR%" /f %1 >nul
reg add "%KEY%" /v %3 /d %2 /f %1 >nul
exit /b 0
