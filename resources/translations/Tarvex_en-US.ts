<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Cannot start because</source>
        <translation>Cannot start because</translation>
    </message>
    <message>
        <source>this app is already running</source>
        <translation>this app is already running</translation>
    </message>
    <message>
        <source>these apps are already running</source>
        <translation>these apps are already running</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>New version</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>ChangeLog</source>
        <translation>Change log</translation>
    </message>
    <message>
        <source>Open change log</source>
        <translation>Open change log</translation>
    </message>
    <message>
        <source>Show in explorer</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>Move to trash</source>
        <translation>Move to trash</translation>
    </message>
    <message>
        <source>Cannot remove this folder</source>
        <translation>Cannot remove this folder</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Close tab</translation>
    </message>
    <message>
        <source>Close tabs to the right</source>
        <translation>Close tabs to the right</translation>
    </message>
    <message>
        <source>All supported files</source>
        <translation>All supported files</translation>
    </message>
    <message>
        <source>EDF and BDF files</source>
        <translation>EDF and BDF files</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>Screen</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>Network camera</source>
        <translation>Network camera</translation>
    </message>
    <message>
        <source>Network camera manager</source>
        <translation>Network camera manager</translation>
    </message>
    <message>
        <source>Add camera</source>
        <translation>Add camera</translation>
    </message>
    <message>
        <source>Add segment</source>
        <translation>Add segment</translation>
    </message>
    <message>
        <source>Remove segment</source>
        <translation>Remove segment</translation>
    </message>
    <message>
        <source>PatientName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>PatientComment</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>NetworkSync</source>
        <translation>Network synchronization</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>uV</source>
        <translation>uV</translation>
    </message>
    <message>
        <source>EnableVirtualDevices</source>
        <translation>Virtual devices</translation>
    </message>
    <message>
        <source>ShowLostPackets</source>
        <translation>Show packet status</translation>
    </message>
    <message>
        <source>SyncAnnotation</source>
        <translation>Add synchro annotations</translation>
    </message>
    <message>
        <source>OV2_Frequency</source>
        <translation>Daltri: sampling rate</translation>
    </message>
    <message>
        <source>EmgTrov_Frequency</source>
        <translation>EMG-TROV: sampling rate</translation>
    </message>
    <message>
        <source>EmsTrov_eEMG_AveragingWindow</source>
        <translation>EMG-TROV: averaging window (eEMG)</translation>
    </message>
    <message>
        <source>EmgTrov_AccelerometerRange</source>
        <translation>EMG-TROV: accelerometer range</translation>
    </message>
    <message>
        <source>EmgTrov_GyroRange</source>
        <translation>EMG-TROV: gyroscope range</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency</source>
        <translation>ECG-TROV: sampling rate</translation>
    </message>
    <message>
        <source>EcgTrov_AccelerometerRange</source>
        <translation>ECG-TROV: accelerometer range</translation>
    </message>
    <message>
        <source>ECG_HPF</source>
        <translation>High-pass</translation>
    </message>
    <message>
        <source>ECG_LPF</source>
        <translation>Low-pass</translation>
    </message>
    <message>
        <source>ECG_BSF</source>
        <translation>Band-stop</translation>
    </message>
    <message>
        <source>ECG_BSF_Sequence</source>
        <translation>Band stop for subharmonics</translation>
    </message>
    <message>
        <source>BSF_SequenceDescription</source>
        <translation>Sequential filters up to half of sampling rate (e.g. for 50 Hz filter and 500 Hz sampling rate the filter sequence will be 50, 100, 150, 200, 250 Hz)</translation>
    </message>
    <message>
        <source>PPG_HPF</source>
        <translation>PPG: HPF</translation>
    </message>
    <message>
        <source>PPG_LPF</source>
        <translation>PPG: LPF</translation>
    </message>
    <message>
        <source>PPG_BSF</source>
        <translation>PPG: BSF</translation>
    </message>
    <message>
        <source>GSR_HPF</source>
        <translation>GSR: HPF</translation>
    </message>
    <message>
        <source>GSR_LPF</source>
        <translation>GSR: LPF</translation>
    </message>
    <message>
        <source>GSR_BSF</source>
        <translation>GSR: BSF</translation>
    </message>
    <message>
        <source>Resp_HPF</source>
        <translation>Resp: HPF</translation>
    </message>
    <message>
        <source>Resp_LPF</source>
        <translation>Resp: LPF</translation>
    </message>
    <message>
        <source>Resp_BSF</source>
        <translation>Resp: BSF</translation>
    </message>
    <message>
        <source>DimensionRR</source>
        <translation>Dimension</translation>
    </message>
    <message>
        <source>ECGxMMPerSecond</source>
        <translation>Horizontal scale</translation>
    </message>
    <message>
        <source>ECGyUVPerMM</source>
        <translation>Vertical scale</translation>
    </message>
    <message>
        <source>ExportFormatListName</source>
        <translation>Spreadsheet list name format</translation>
    </message>
    <message>
        <source>ECGTemplate</source>
        <translation>ECG template</translation>
    </message>
    <message>
        <source>RodentVLF</source>
        <translation>VLF</translation>
    </message>
    <message>
        <source>RodentLF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>RodentHF</source>
        <translation>HF</translation>
    </message>
    <message>
        <source>RodentUHF</source>
        <translation>UHF</translation>
    </message>
    <message>
        <source>RodentTP</source>
        <translation>TP</translation>
    </message>
    <message>
        <source>RodentVLFDescription</source>
        <translation>Very low frequency range</translation>
    </message>
    <message>
        <source>RodentLFDescription</source>
        <translation>Low frequency range</translation>
    </message>
    <message>
        <source>RodentHFDescription</source>
        <translation>High frequency range</translation>
    </message>
    <message>
        <source>RodentUHFDescription</source>
        <translation>Ultra high frequency range</translation>
    </message>
    <message>
        <source>HumanVLF</source>
        <translation>VLF</translation>
    </message>
    <message>
        <source>HumanLF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>HumanHF</source>
        <translation>HF</translation>
    </message>
    <message>
        <source>HumanUHF</source>
        <translation>UHF</translation>
    </message>
    <message>
        <source>HumanTP</source>
        <translation>TP</translation>
    </message>
    <message>
        <source>HumanVLFDescription</source>
        <translation>Very low frequency range</translation>
    </message>
    <message>
        <source>HumanLFDescription</source>
        <translation>Low frequency range</translation>
    </message>
    <message>
        <source>HumanHFDescription</source>
        <translation>High frequency range</translation>
    </message>
    <message>
        <source>HumanUHFDescription</source>
        <translation>Ultra high frequency range</translation>
    </message>
    <message>
        <source>RodentTPDescription</source>
        <translation>Max observed spectrum frequency (for TP)</translation>
    </message>
    <message>
        <source>HumanTPDescription</source>
        <translation>Observed spectrum frequency range (for TP)</translation>
    </message>
    <message>
        <source>1.Common</source>
        <translation>Common</translation>
    </message>
    <message>
        <source>2.Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>6.ECGFilters</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>6.PPGFilters</source>
        <translation>PPG/GSR/Resp</translation>
    </message>
    <message>
        <source>1.Main</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>OverlayOptions</source>
        <translation>Overlay</translation>
    </message>
    <message>
        <source>UpdateServer</source>
        <translation>Update server</translation>
    </message>
    <message>
        <source>UpdateServerDescription</source>
        <translation>Address of the update server, for example https://updates.example.org; empty turns the update check off</translation>
    </message>
    <message>
        <source>StartupBehaviorAction</source>
        <translation>On startup</translation>
    </message>
    <message>
        <source>OS</source>
        <translation>OS</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Developers</source>
        <translation>Developers</translation>
    </message>
    <message>
        <source>built on </source>
        <translation>built on </translation>
    </message>
    <message>
        <source>-bit</source>
        <translation>-bit</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Open app manual</source>
        <translation>Open app manual</translation>
    </message>
    <message>
        <source>Open API in browser</source>
        <translation>Open API in browser</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Open link</translation>
    </message>
    <message>
        <source>Tarvex laboratory software</source>
        <translation>Tarvex laboratory software</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>ColorTheme</source>
        <translation>Color theme</translation>
    </message>
    <message>
        <source>ShowMaximized</source>
        <translation>Start window maximized</translation>
    </message>
    <message>
        <source>FramelessWindow</source>
        <translation>Frameless style</translation>
    </message>
    <message>
        <source>VideoRecordingQuality</source>
        <translation>Video record quality</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>Antialiasing</translation>
    </message>
    <message>
        <source>ExportBehavior</source>
        <translation>On export</translation>
    </message>
    <message>
        <source>ExportDataInterpolation</source>
        <translation>Data interpolation</translation>
    </message>
    <message>
        <source>CloseExportDialogOnSuccess</source>
        <translation>Close export dialog on success</translation>
    </message>
    <message>
        <source>VisualYScale</source>
        <translation>Vertical scale</translation>
    </message>
    <message>
        <source>VisualXSeconds</source>
        <translation>Horizontal scale</translation>
    </message>
    <message>
        <source>7.Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>uV/mm</source>
        <translation>uV/mm</translation>
    </message>
    <message>
        <source>mm/s</source>
        <translation>mm/s</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Language change</source>
        <translation>Language change</translation>
    </message>
    <message>
        <source>To translate the app to the other language a restart is required. 
Restart now?</source>
        <translation>To translate the app to the other language a restart is required. 
Restart now?</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Copy all to clipboard</source>
        <translation>Copy all to clipboard</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Copy selected</source>
        <translation>Copy selected</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Save to file</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>Quick save to file (Documents)</source>
        <translation>Quick save to file (Documents)</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Console</translation>
    </message>
    <message>
        <source>Cannot save to</source>
        <translation>Cannot save to</translation>
    </message>
</context>
<context>
    <name>Studio</name>
    <message>
        <source>PageStart</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>PageSorvika</source>
        <translation>Sorvika</translation>
    </message>
    <message>
        <source>DatabasePage</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>PageQuendor</source>
        <translation>Quendor</translation>
    </message>
    <message>
        <source>QuendorDatabase</source>
        <translation>Quendor database</translation>
    </message>
    <message>
        <source>PageECG</source>
        <translation>View ECG</translation>
    </message>
    <message>
        <source>PageViewRecord</source>
        <translation>Record view</translation>
    </message>
    <message>
        <source>PageCamera</source>
        <translation>Video camera</translation>
    </message>
    <message>
        <source>PageConsole</source>
        <translation>Console</translation>
    </message>
    <message>
        <source>PageSettings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>PageAbout</source>
        <translation>About</translation>
    </message>
    <message>
        <source>NetworkSync</source>
        <translation>Network synchronization</translation>
    </message>
</context>
<context>
    <name>ColorThemeEnum</name>
    <message>
        <source>System</source>
        <translation>System defined</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dark</translation>
    </message>
</context>
<context>
    <name>KeyValueTableWidget</name>
    <message>
        <source>Key/Name</source>
        <translation>Key/Name</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>NewVersionChecker</name>
    <message>
        <source>Click to download new version</source>
        <translation>Click to download new version</translation>
    </message>
</context>
<context>
    <name>QTableWidgetWithCopyPaste</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Invalid clipboard data, unable to perform paste operation.</source>
        <translation>Invalid clipboard data, unable to perform paste operation.</translation>
    </message>
    <message>
        <source>Invalid clipboard data, incorrect number of columns.</source>
        <translation>Invalid clipboard data, incorrect number of columns.</translation>
    </message>
</context>
<context>
    <name>SettingsWithLanguage</name>
    <message>
        <source>Language will be changed on program restart</source>
        <translation>Language will be changed on program restart</translation>
    </message>
</context>
<context>
    <name>Filesize</name>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
</context>
<context>
    <name>StartupBehavior</name>
    <message>
        <source>Startup_ShowPreviousSession</source>
        <translation>Restore previous session</translation>
    </message>
    <message>
        <source>Startup_ShowStartPage</source>
        <translation>Show start page</translation>
    </message>
</context>
<context>
    <name>DimensionRR</name>
    <message>
        <source>BPM</source>
        <translation>bpm</translation>
    </message>
    <message>
        <source>MS</source>
        <translation>ms</translation>
    </message>
</context>
<context>
    <name>ExportListNameFormat</name>
    <message>
        <source>ExportList_Name_DateTime</source>
        <translation>Subject|Date</translation>
    </message>
    <message>
        <source>ExportList_DateTime</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>ExportList_Filename</source>
        <translation>Filename</translation>
    </message>
</context>
<context>
    <name>ECGProcessingTemplate</name>
    <message>
        <source>Human</source>
        <translation>Human</translation>
    </message>
    <message>
        <source>Rodent</source>
        <translation>Rodent</translation>
    </message>
</context>
<context>
    <name>OV2_Frequency</name>
    <message>
        <source>OV2_Frequency_125Hz</source>
        <translation>125 Hz</translation>
    </message>
    <message>
        <source>OV2_Frequency_250Hz</source>
        <translation>250 Hz</translation>
    </message>
    <message>
        <source>OV2_Frequency_500Hz</source>
        <translation>500 Hz</translation>
    </message>
    <message>
        <source>OV2_Frequency_1000Hz</source>
        <translation>1000 Hz</translation>
    </message>
</context>
<context>
    <name>EmgTrov_Frequency</name>
    <message>
        <source>EmgTrov_Frequency_1000Hz</source>
        <translation>1000 Hz</translation>
    </message>
    <message>
        <source>EmgTrov_Frequency_2000Hz</source>
        <translation>2000 Hz</translation>
    </message>
</context>
<context>
    <name>EcgTrov_Frequency</name>
    <message>
        <source>EcgTrov_Frequency_500Hz</source>
        <translation>500 Hz</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency_1000Hz</source>
        <translation>1000 Hz</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency_2000Hz</source>
        <translation>2000 Hz</translation>
    </message>
</context>
<context>
    <name>ExG_Gyro</name>
    <message>
        <source>ExG_Gyro_pm125</source>
        <translation>±125 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm250</source>
        <translation>±250 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm500</source>
        <translation>±500 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm1000</source>
        <translation>±1000 dps (°/s)</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm2000</source>
        <translation>±2000 dps</translation>
    </message>
</context>
<context>
    <name>ExG_Accelerometer</name>
    <message>
        <source>ExG_Accelerometer_pm2</source>
        <translation>±2 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm4</source>
        <translation>±4 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm8</source>
        <translation>±8 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm16</source>
        <translation>±16 g</translation>
    </message>
</context>
<context>
    <name>OverlayOptions</name>
    <message>
        <source>NoOverlay</source>
        <translation>No overlay</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Track</translation>
    </message>
    <message>
        <source>Blob</source>
        <translation>Blob</translation>
    </message>
    <message>
        <source>Shadow</source>
        <translation>Heatmap</translation>
    </message>
</context>
<context>
    <name>PageTarvexStart</name>
    <message>
        <source>ECG for multiple subjects</source>
        <translation>ECG for multiple subjects</translation>
    </message>
    <message>
        <source>Video tracking</source>
        <translation>Video tracking</translation>
    </message>
</context>
<context>
    <name>AbstractGridStudioModel</name>
    <message>
        <source>Cannot create the record folder %1</source>
        <translation>Cannot create the record folder %1</translation>
    </message>
</context>
<context>
    <name>StudioLanguage</name>
    <message>
        <source>ru_RU</source>
        <translation>Русский (RU)</translation>
    </message>
    <message>
        <source>en_US</source>
        <translation>English (EN)</translation>
    </message>
</context>
<context>
    <name>Quality</name>
    <message>
        <source>VeryLowQuality</source>
        <translation>Very low</translation>
    </message>
    <message>
        <source>LowQuality</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>NormalQuality</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>HighQuality</source>
        <translation>High</translation>
    </message>
    <message>
        <source>VeryHighQuality</source>
        <translation>Very high</translation>
    </message>
</context>
<context>
    <name>ExportActionBehavior</name>
    <message>
        <source>OnExportOpenFolder</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>OnExportOpenFile</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>OnExportDoNothing</source>
        <translation>Do nothing</translation>
    </message>
</context>
<context>
    <name>InterpolationVariant</name>
    <message>
        <source>Bicubic</source>
        <translation>Bicubic</translation>
    </message>
    <message>
        <source>Bilinear</source>
        <translation>Bilinear</translation>
    </message>
</context>
<context>
    <name>BasePropertyView</name>
    <message>
        <source>Set default to</source>
        <translation>Set default to</translation>
    </message>
</context>
<context>
    <name>SpecialPropertyView</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Любой файл</source>
        <translation>Any file</translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Choose a folder</translation>
    </message>
</context>
<context>
    <name>AbstractStudioView</name>
    <message>
        <source>Unable to open page: only one open page at a time may work with the devices.</source>
        <translation>Unable to open page: only one open page at a time may work with the devices.</translation>
    </message>
    <message>
        <source>Unable to open page: only one open page at a time may work with the camera.</source>
        <translation>Unable to open page: only one open page at a time may work with the camera.</translation>
    </message>
    <message>
        <source>Unable to open page</source>
        <translation>Unable to open page</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>is blocking</source>
        <translation>is blocking</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>are blocking</source>
        <translation>are blocking</translation>
    </message>
</context>
</TS>
