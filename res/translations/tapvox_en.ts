<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
  <context>
    <name>CRecorderDlg</name>
    <message numerus="yes">
      <source>%n dropout(s)</source>
      <translation>
        <numerusform>%n dropout</numerusform>
        <numerusform>%n dropouts</numerusform>
      </translation>
    </message>
  </context>
  <context>
    <name>CDACapture</name>
    <message numerus="yes">
      <source>The capture device does not record 16-bit PCM at %1 Hz with %n channel(s).</source>
      <translation>
        <numerusform>The capture device does not record 16-bit PCM at %1 Hz with %n channel.</numerusform>
        <numerusform>The capture device does not record 16-bit PCM at %1 Hz with %n channels.</numerusform>
      </translation>
    </message>
  </context>
</TS>
