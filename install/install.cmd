@echo off
rem Installs the Tavrin Video codec driver for Video for Windows programs.
rem
rem   install.cmd        the TRQ4 codec (the DefaultInstall section of tavrin.inf)
rem   install.cmd raw    also the raw YUV handlers vidc.i420, vidc.yuy2, vidc.yvu9
rem
rem Run it as an administrator from the folder that holds tavrin.inf, tavrin32.dll and
rem tavrin64.dll. On 64-bit Windows the 64-bit driver goes to System32 and the 32-bit
rem one to SysWOW64, each registered in its own registry view.
rem
rem Windows has handlers of its own for some raw formats. Where "raw" replaces one, the
rem replaced entry is kept under HKLM\Software\Tavrin Video\Replaced handlers, and
rem uninstall.cmd puts it back.
setlocal enableextensions
set "HERE=%~dp0"
set "RUNDLL=%SystemRoot%\System32\rundll32.exe"
if exist "%SystemRoot%\Sysnative\rundll32.exe" set "RUNDLL=%SystemRoot%\Sysnative\rundll32.exe"
set "KEY=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
set "SAVE=HKLM\Software\Tavrin Video\Replaced handlers"

if not exist "%HERE%tavrin.inf" (
    echo tavrin.inf not found next to %~nx0
    exit /b 1
)
"%RUNDLL%" setupapi.dll,InstallHinfSection DefaultInstall 128 %HERE%tavrin.inf
reg query "%KEY%" /v vidc.trq4 >nul 2>&1
if errorlevel 1 (
    echo The driver could not be installed: run %~nx0 as an administrator.
    exit /b 1
)
if /i not "%~1"=="raw" exit /b 0

if exist "%SystemRoot%\SysWOW64\" (
    call :register /reg:64 tavrin64.dll
    call :register /reg:32 tavrin32.dll
) else (
    call :register /reg:32 tavrin32.dll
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
