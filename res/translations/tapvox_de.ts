<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
  <context>
    <name>Dialog102</name>
    <message>
      <source>Tapvox</source>
      <translation>Tapvox</translation>
    </message>
    <message>
      <source>Rec</source>
      <translation>Aufn.</translation>
    </message>
    <message>
      <source>Stop</source>
      <translation>Stopp</translation>
    </message>
    <message>
      <source>Pause</source>
      <translation>Pause</translation>
    </message>
    <message>
      <source>Options...</source>
      <translation>Optionen...</translation>
    </message>
    <message>
      <source>Filename</source>
      <translation>Datei</translation>
    </message>
    <message>
      <source>Info</source>
      <translation>Info</translation>
    </message>
    <message>
      <source>Time</source>
      <translation>Zeit</translation>
    </message>
    <message>
      <source>Time left on drive</source>
      <translation>Restzeit auf Laufwerk</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Unbekannt</translation>
    </message>
    <message>
      <source>Average bitrate</source>
      <translation>Mittlere Bitrate</translation>
    </message>
    <message>
      <source>128 kbps</source>
      <translation>128 kbit/s</translation>
    </message>
    <message>
      <source>File size</source>
      <translation>Dateigröße</translation>
    </message>
    <message>
      <source>0.00 MB</source>
      <translation>0.00 MB</translation>
    </message>
    <message>
      <source>Current bitrate</source>
      <translation>Akt. Bitrate</translation>
    </message>
  </context>
  <context>
    <name>Dialog129</name>
    <message>
      <source>Options</source>
      <translation>Optionen</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>Cancel</source>
      <translation>Abbrechen</translation>
    </message>
    <message>
      <source>LAME</source>
      <translation>LAME</translation>
    </message>
    <message>
      <source>Bitrate</source>
      <translation>Bitrate</translation>
    </message>
    <message>
      <source>Sample rate</source>
      <translation>Abtastrate</translation>
    </message>
    <message>
      <source>Max bitrate</source>
      <translation>Max. Bitrate</translation>
    </message>
    <message>
      <source>Resample rate</source>
      <translation>Neuabtastung</translation>
    </message>
    <message>
      <source>Stereo mode</source>
      <translation>Stereomodus</translation>
    </message>
    <message>
      <source>Quality preset</source>
      <translation>Qualitätsvorgabe</translation>
    </message>
    <message>
      <source>VBR</source>
      <translation>VBR</translation>
    </message>
    <message>
      <source>CRC</source>
      <translation>CRC</translation>
    </message>
    <message>
      <source>VBR header</source>
      <translation>VBR-Kopf</translation>
    </message>
    <message>
      <source>Original flag</source>
      <translation>Original-Flag</translation>
    </message>
    <message>
      <source>VBR quality</source>
      <translation>VBR-Qualität</translation>
    </message>
    <message>
      <source>High quality</source>
      <translation>Hohe Qualität</translation>
    </message>
    <message>
      <source>Low quality</source>
      <translation>Niedrige Qualität</translation>
    </message>
  </context>
  <context>
    <name>CInfoPanel</name>
    <message>
      <source>%1 MB</source>
      <translation>%1 MB</translation>
    </message>
    <message>
      <source>%1 kbps</source>
      <translation>%1 kbit/s</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Unbekannt</translation>
    </message>
  </context>
  <context>
    <name>CRecorderDlg</name>
    <message>
      <source>%1 s</source>
      <translation>%1 s</translation>
    </message>
    <message numerus="yes">
      <source>%n dropout(s)</source>
      <translation>
        <numerusform>%n Aussetzer</numerusform>
        <numerusform>%n Aussetzer</numerusform>
      </translation>
    </message>
    <message>
      <source>The recording into "%1" lost audio: %2, %3 in all.

The longest (%4) was at %5 into the take.</source>
      <translation>Bei der Aufnahme in „%1“ ging Ton verloren: %2, insgesamt %3.

Der längste (%4) lag bei %5 der Aufnahme.</translation>
    </message>
    <message>
      <source>"%1" kept changing while you were asked; nothing was recorded.</source>
      <translation>„%1“ hat sich während der Rückfrage immer wieder geändert; es wurde nichts aufgenommen.</translation>
    </message>
    <message>
      <source>Recording</source>
      <translation>Aufnahme läuft</translation>
    </message>
    <message>
      <source>"%1" already exists.

Replace it?</source>
      <translation>„%1“ ist bereits vorhanden.

Ersetzen?</translation>
    </message>
    <message>
      <source>"%1" is a link to "%2", which already exists.

Replace it?</source>
      <translation>„%1“ ist eine Verknüpfung auf „%2“, die bereits vorhanden ist.

Ersetzen?</translation>
    </message>
    <message>
      <source> — paused</source>
      <translation> — pausiert</translation>
    </message>
    <message>
      <source> — recording</source>
      <translation> — Aufnahme</translation>
    </message>
    <message>
      <source> — %1, %2 lost</source>
      <translation> — %1, %2 verloren</translation>
    </message>
    <message>
      <source> — no audio from the source for %1 s</source>
      <translation> — kein Ton von der Quelle seit %1 s</translation>
    </message>
    <message>
      <source> — tag behind the file</source>
      <translation> — Tag hinter der Datei zurück</translation>
    </message>
    <message>
      <source> — finishing the take</source>
      <translation> — Aufnahme wird abgeschlossen</translation>
    </message>
  </context>
  <context>
    <name>CDlgOptions</name>
    <message>
      <source>%1 kbps</source>
      <translation>%1 kbit/s</translation>
    </message>
    <message>
      <source>%1 Hz</source>
      <translation>%1 Hz</translation>
    </message>
    <message>
      <source>Auto</source>
      <translation>Automatisch</translation>
    </message>
  </context>
  <context>
    <name>CDACapture</name>
    <message numerus="yes">
      <source>The capture device does not record 16-bit PCM at %1 Hz with %n channel(s).</source>
      <translation>
        <numerusform>Das Aufnahmegerät nimmt kein 16-Bit-PCM mit %1 Hz und %n Kanal auf.</numerusform>
        <numerusform>Das Aufnahmegerät nimmt kein 16-Bit-PCM mit %1 Hz und %n Kanälen auf.</numerusform>
      </translation>
    </message>
    <message>
      <source>%1

The program will be terminated</source>
      <translation>%1

Das Programm wird beendet</translation>
    </message>
  </context>
  <context>
    <name>CLameEncoder</name>
    <message>
      <source>The encoder library was not found: %1.</source>
      <translation>Die Encoder-Bibliothek wurde nicht gefunden: %1.</translation>
    </message>
    <message>
      <source>The encoder library %1 that was found lacks the encoder's entry points.</source>
      <translation>Der gefundenen Encoder-Bibliothek %1 fehlen die Einsprungpunkte des Encoders.</translation>
    </message>
    <message>
      <source>%1 Reinstall the program.

The program will be terminated</source>
      <translation>%1 Installieren Sie das Programm neu.

Das Programm wird beendet</translation>
    </message>
    <message>
      <source>"%1" is still being finished: its disk has not taken the last of it yet.

Rec starts a new recording once that is done.</source>
      <translation>„%1“ wird noch abgeschlossen: Das Laufwerk hat den Rest noch nicht aufgenommen.

Aufn. beginnt eine neue Aufnahme, sobald das geschehen ist.</translation>
    </message>
    <message>
      <source>The file name is too long: %1 bytes, at most %2 bytes:
%3</source>
      <translation>Der Dateiname ist zu lang: %1 Bytes, höchstens %2 Bytes:
%3</translation>
    </message>
    <message>
      <source>"%1" cannot be recorded:
%2</source>
      <translation>In „%1“ kann nicht aufgenommen werden:
%2</translation>
    </message>
    <message>
      <source>"%1" cannot be opened for writing:
%2</source>
      <translation>„%1“ kann nicht zum Schreiben geöffnet werden:
%2</translation>
    </message>
    <message>
      <source>emptying the file failed: %1</source>
      <translation>Leeren der Datei fehlgeschlagen: %1</translation>
    </message>
    <message>
      <source>the capture device does not start</source>
      <translation>das Aufnahmegerät startet nicht</translation>
    </message>
    <message>
      <source>Writing "%1" failed:
%2

The recording was stopped; the file keeps what was written.</source>
      <translation>Schreiben von „%1“ fehlgeschlagen:
%2

Die Aufnahme wurde beendet; die Datei behält, was geschrieben wurde.</translation>
    </message>
    <message>
      <source>counts all %1 s the file holds</source>
      <translation>zählt alle %1 s, die die Datei enthält</translation>
    </message>
    <message>
      <source>counts only %1 s of the %2 s the file holds</source>
      <translation>zählt nur %1 s der %2 s, die die Datei enthält</translation>
    </message>
    <message>
      <source>The final tag could not be written into "%1".

The recording is whole; its tag, written while recording, %2 and lacks the encoder's last details (its end padding).</source>
      <translation>Das abschließende Tag konnte nicht in „%1“ geschrieben werden.

Die Aufnahme ist vollständig; ihr während der Aufnahme geschriebenes Tag %2 und ihm fehlen die letzten Angaben des Encoders (das Auffüllen am Ende).</translation>
    </message>
    <message>
      <source>"%1" was deleted while it was being recorded: the recording is gone with it.

Record again under a name nothing removes.</source>
      <translation>„%1“ wurde während der Aufnahme gelöscht: Die Aufnahme ist mit ihr verloren.

Nehmen Sie erneut unter einem Namen auf, den nichts entfernt.</translation>
    </message>
    <message>
      <source>The capture device stopped delivering audio.

The recording into "%1" was stopped; the file keeps what was recorded.</source>
      <translation>Das Aufnahmegerät liefert keinen Ton mehr.

Die Aufnahme in „%1“ wurde beendet; die Datei behält, was aufgenommen wurde.</translation>
    </message>
  </context>
  <context>
    <name>OptionTables</name>
    <message>
      <source>Stereo</source>
      <translation>Stereo</translation>
    </message>
    <message>
      <source>Joint stereo</source>
      <translation>Joint-Stereo</translation>
    </message>
    <message>
      <source>Dual channel</source>
      <translation>Zweikanal</translation>
    </message>
    <message>
      <source>Mono</source>
      <translation>Mono</translation>
    </message>
    <message>
      <source>None</source>
      <translation>Keine</translation>
    </message>
    <message>
      <source>Normal</source>
      <translation>Normal</translation>
    </message>
    <message>
      <source>Low</source>
      <translation>Niedrig</translation>
    </message>
    <message>
      <source>High</source>
      <translation>Hoch</translation>
    </message>
    <message>
      <source>Voice</source>
      <translation>Sprache</translation>
    </message>
    <message>
      <source>R3 mix</source>
      <translation>R3-Mix</translation>
    </message>
    <message>
      <source>Very high</source>
      <translation>Sehr hoch</translation>
    </message>
    <message>
      <source>Preset.Phone</source>
      <translation>Vorgabe.Telefon</translation>
    </message>
    <message>
      <source>Preset.SW</source>
      <translation>Vorgabe.KW</translation>
    </message>
    <message>
      <source>Preset.AM</source>
      <translation>Vorgabe.MW</translation>
    </message>
    <message>
      <source>Preset.FM</source>
      <translation>Vorgabe.UKW</translation>
    </message>
    <message>
      <source>Preset.Voice</source>
      <translation>Vorgabe.Sprache</translation>
    </message>
    <message>
      <source>Preset.Radio</source>
      <translation>Vorgabe.Radio</translation>
    </message>
    <message>
      <source>Preset.Tape</source>
      <translation>Vorgabe.Band</translation>
    </message>
    <message>
      <source>Preset.Hi-Fi</source>
      <translation>Vorgabe.Hi-Fi</translation>
    </message>
    <message>
      <source>Preset.CD</source>
      <translation>Vorgabe.CD</translation>
    </message>
    <message>
      <source>Preset.Studio</source>
      <translation>Vorgabe.Studio</translation>
    </message>
  </context>
  <context>
    <name>SettingsRefusal</name>
    <message>
      <source>the encoder does not accept these settings (error %1)</source>
      <translation>der Encoder nimmt diese Einstellungen nicht an (Fehler %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept this kind of settings record (error %1)</source>
      <translation>der Encoder nimmt diese Art von Einstellungsdatensatz nicht an (Fehler %1)</translation>
    </message>
    <message>
      <source>the encoder has no stream to spare (error %1)</source>
      <translation>der Encoder hat keinen Datenstrom mehr frei (Fehler %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept %1 %2 with these settings (error %3);
it accepts %4</source>
      <translation>der Encoder nimmt %1 %2 mit diesen Einstellungen nicht an (Fehler %3);
er nimmt %4 an</translation>
    </message>
  </context>
  <context>
    <name>CTakeWriter</name>
    <message>
      <source>a directory</source>
      <translation>ein Ordner</translation>
    </message>
    <message>
      <source>a FIFO (named pipe)</source>
      <translation>ein FIFO (benannte Pipe)</translation>
    </message>
    <message>
      <source>a socket</source>
      <translation>ein Socket</translation>
    </message>
    <message>
      <source>a device</source>
      <translation>ein Gerät</translation>
    </message>
    <message>
      <source>not a regular file</source>
      <translation>keine reguläre Datei</translation>
    </message>
    <message>
      <source>"%1" is %2, not a regular file:
it cannot hold a recording.</source>
      <translation>„%1“ ist %2, keine reguläre Datei:
sie kann keine Aufnahme aufnehmen.</translation>
    </message>
    <message>
      <source>"%1" is being recorded by another Tapvox: one file takes one recording.

Choose another name, or stop the other recording.</source>
      <translation>In „%1“ nimmt bereits ein anderes Tapvox auf: Eine Datei nimmt eine Aufnahme.

Wählen Sie einen anderen Namen oder beenden Sie die andere Aufnahme.</translation>
    </message>
  </context>
  <context>
    <name>CVolumeMeter</name>
    <message>
      <source>Level</source>
      <translation>Pegel</translation>
    </message>
    <message>
      <source>left %1, right %2</source>
      <translation>links %1, rechts %2</translation>
    </message>
  </context>
  <context>
    <name>CaptureBackends</name>
    <message>
      <source>the install lacks the capture module %1</source>
      <translation>der Installation fehlt das Aufnahmemodul %1</translation>
    </message>
    <message>
      <source>no PulseAudio or PipeWire server is reachable</source>
      <translation>kein PulseAudio- oder PipeWire-Server ist erreichbar</translation>
    </message>
    <message>
      <source>the sound server has no capture source "%1"</source>
      <translation>der Soundserver hat keine Aufnahmequelle „%1“</translation>
    </message>
    <message>
      <source>ALSA cannot open the capture device "%1"</source>
      <translation>ALSA kann das Aufnahmegerät „%1“ nicht öffnen</translation>
    </message>
    <message>
      <source>ALSA has no capture device</source>
      <translation>ALSA hat kein Aufnahmegerät</translation>
    </message>
    <message>
      <source>%1. %2</source>
      <translation>%1. %2</translation>
    </message>
    <message>
      <source>%1, and %2. %3</source>
      <translation>%1, und %2. %3</translation>
    </message>
    <message>
      <source>Reinstall the program.</source>
      <translation>Installieren Sie das Programm neu.</translation>
    </message>
    <message>
      <source>Choose a source the sound server has.</source>
      <translation>Wählen Sie eine Quelle, die der Soundserver hat.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio), or choose a PCM that ALSA has.</source>
      <translation>Starten Sie den Soundserver der Arbeitsumgebung (pipewire-pulse oder pulseaudio) oder wählen Sie ein PCM, das ALSA hat.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio) or connect a capture device.</source>
      <translation>Starten Sie den Soundserver der Arbeitsumgebung (pipewire-pulse oder pulseaudio) oder schließen Sie ein Aufnahmegerät an.</translation>
    </message>
  </context>
  <context>
    <name>Library</name>
    <message>
      <source>%1 (looked for on the system's library path)</source>
      <translation>%1 (gesucht im Bibliothekspfad des Systems)</translation>
    </message>
    <message>
      <source>%1 (looked for in %2 and on the system's library path)</source>
      <translation>%1 (gesucht in %2 und im Bibliothekspfad des Systems)</translation>
    </message>
  </context>
  <context>
    <name>MessageBox</name>
    <message>
      <source>Error</source>
      <translation>Fehler</translation>
    </message>
    <message>
      <source>Question</source>
      <translation>Frage</translation>
    </message>
    <message>
      <source>Warning</source>
      <translation>Warnung</translation>
    </message>
    <message>
      <source>Information</source>
      <translation>Information</translation>
    </message>
    <message>
      <source>Buttons</source>
      <translation>Schaltflächen</translation>
    </message>
  </context>
</TS>
