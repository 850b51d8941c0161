@echo off
rem The nightly run for Task Scheduler (see TASK-SCHEDULER.txt). A scheduled
rem task has no environment of its own, so the BBS root is set here; the
rem switches come from the task's command line. Nothing is drawn (stdout is
rem a file), every line the run says goes to nightly.txt beside this file,
rem and the exit code is the task's "Last Run Result".
set GTPATH=C:\BBS
rem When DOSBox mounts a folder as its C: drive, name that folder:
rem set CULLWARD_DRIVE_C=D:\retro\bbs
"%~dp0cullward.exe" %* >> "%~dp0nightly.txt" 2>&1
exit /b %ERRORLEVEL%
