@echo off
rem Removes what install.cmd (or the DefaultInstall section of tavrin.inf) added: the
rem raw YUV handler entries that point to our driver, with any entry they replaced put
rem back; then the TRQ4 registration and the driver files (DefaultUninstall).
rem Run it as an administrator from the folder that holds tavrin.inf.
setlocal enableextensions
set "HERE=%~dp0"
set "RUNDLL=%SystemRoot%\System32\rundll32.exe"
if exist "%SystemRoot%\Sysnative\rundll32.exe" set "RUNDLL=%SystemRoot%\Sysnative\rundll32.exe"
set "KEY=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
set "OURS=HKLM\Software\Tavrin Video"
set "SAVE=%OURS%\Replaced handlers"

if not exist "%HERE%tavrin.inf" (
    echo tavrin.inf not found next to %~nx0
    exit /b 1
)
if exist "%SystemRoot%\SysWOW64\" (
    call :unregister /reg:64 tavrin64.dll
    call :unregister /reg:32 tavrin32.dll
) else (
    call :unregister /reg:32 tavrin32.dll
)
"%RUNDLL%" setupapi.dll,InstallHinfSection DefaultUninstall 128 %HERE%tavrin.inf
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
