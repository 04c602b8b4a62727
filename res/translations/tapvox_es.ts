<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
  <context>
    <name>Dialog102</name>
    <message>
      <source>Tapvox</source>
      <translation>Tapvox</translation>
    </message>
    <message>
      <source>Rec</source>
      <translation>Grab.</translation>
    </message>
    <message>
      <source>Stop</source>
      <translation>Parar</translation>
    </message>
    <message>
      <source>Pause</source>
      <translation>Pausa</translation>
    </message>
    <message>
      <source>Options...</source>
      <translation>Opciones...</translation>
    </message>
    <message>
      <source>Filename</source>
      <translation>Archivo</translation>
    </message>
    <message>
      <source>Info</source>
      <translation>Info</translation>
    </message>
    <message>
      <source>Time</source>
      <translation>Tiempo</translation>
    </message>
    <message>
      <source>Time left on drive</source>
      <translation>Tiempo libre en disco</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Desconocido</translation>
    </message>
    <message>
      <source>Average bitrate</source>
      <translation>Tasa media</translation>
    </message>
    <message>
      <source>128 kbps</source>
      <translation>128 kb/s</translation>
    </message>
    <message>
      <source>File size</source>
      <translation>Tamaño</translation>
    </message>
    <message>
      <source>0.00 MB</source>
      <translation>0.00 MB</translation>
    </message>
    <message>
      <source>Current bitrate</source>
      <translation>Tasa actual</translation>
    </message>
  </context>
  <context>
    <name>Dialog129</name>
    <message>
      <source>Options</source>
      <translation>Opciones</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>Aceptar</translation>
    </message>
    <message>
      <source>Cancel</source>
      <translation>Cancelar</translation>
    </message>
    <message>
      <source>LAME</source>
      <translation>LAME</translation>
    </message>
    <message>
      <source>Bitrate</source>
      <translation>Tasa</translation>
    </message>
    <message>
      <source>Sample rate</source>
      <translation>Muestreo</translation>
    </message>
    <message>
      <source>Max bitrate</source>
      <translation>Tasa máx.</translation>
    </message>
    <message>
      <source>Resample rate</source>
      <translation>Remuestreo</translation>
    </message>
    <message>
      <source>Stereo mode</source>
      <translation>Modo estéreo</translation>
    </message>
    <message>
      <source>Quality preset</source>
      <translation>Calidad predef.</translation>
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
      <translation>Cabecera VBR</translation>
    </message>
    <message>
      <source>Original flag</source>
      <translation>Marca original</translation>
    </message>
    <message>
      <source>VBR quality</source>
      <translation>Calidad VBR</translation>
    </message>
    <message>
      <source>High quality</source>
      <translation>Alta calidad</translation>
    </message>
    <message>
      <source>Low quality</source>
      <translation>Baja calidad</translation>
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
      <translation>%1 kb/s</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Desconocido</translation>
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
        <numerusform>%n corte</numerusform>
        <numerusform>%n cortes</numerusform>
      </translation>
    </message>
    <message>
      <source>The recording into "%1" lost audio: %2, %3 in all.

The longest (%4) was at %5 into the take.</source>
      <translation>La grabación en «%1» perdió audio: %2, %3 en total.

El más largo (%4) fue en %5 de la toma.</translation>
    </message>
    <message>
      <source>"%1" kept changing while you were asked; nothing was recorded.</source>
      <translation>«%1» no dejó de cambiar mientras se le preguntaba; no se ha grabado nada.</translation>
    </message>
    <message>
      <source>Recording</source>
      <translation>Grabando</translation>
    </message>
    <message>
      <source>"%1" already exists.

Replace it?</source>
      <translation>«%1» ya existe.

¿Reemplazarlo?</translation>
    </message>
    <message>
      <source>"%1" is a link to "%2", which already exists.

Replace it?</source>
      <translation>«%1» es un enlace a «%2», que ya existe.

¿Reemplazarlo?</translation>
    </message>
    <message>
      <source> — paused</source>
      <translation> — en pausa</translation>
    </message>
    <message>
      <source> — recording</source>
      <translation> — grabando</translation>
    </message>
    <message>
      <source> — %1, %2 lost</source>
      <translation> — %1, %2 perdidos</translation>
    </message>
    <message>
      <source> — no audio from the source for %1 s</source>
      <translation> — sin sonido de la fuente desde hace %1 s</translation>
    </message>
    <message>
      <source> — tag behind the file</source>
      <translation> — etiqueta atrasada respecto al archivo</translation>
    </message>
    <message>
      <source> — finishing the take</source>
      <translation> — terminando la toma</translation>
    </message>
  </context>
  <context>
    <name>CDlgOptions</name>
    <message>
      <source>%1 kbps</source>
      <translation>%1 kb/s</translation>
    </message>
    <message>
      <source>%1 Hz</source>
      <translation>%1 Hz</translation>
    </message>
    <message>
      <source>Auto</source>
      <translation>Automático</translation>
    </message>
  </context>
  <context>
    <name>CDACapture</name>
    <message numerus="yes">
      <source>The capture device does not record 16-bit PCM at %1 Hz with %n channel(s).</source>
      <translation>
        <numerusform>El dispositivo de captura no graba PCM de 16 bits a %1 Hz con %n canal.</numerusform>
        <numerusform>El dispositivo de captura no graba PCM de 16 bits a %1 Hz con %n canales.</numerusform>
      </translation>
    </message>
    <message>
      <source>%1

The program will be terminated</source>
      <translation>%1

El programa se cerrará</translation>
    </message>
  </context>
  <context>
    <name>CLameEncoder</name>
    <message>
      <source>The encoder library was not found: %1.</source>
      <translation>No se encontró la biblioteca del codificador: %1.</translation>
    </message>
    <message>
      <source>The encoder library %1 that was found lacks the encoder's entry points.</source>
      <translation>A la biblioteca del codificador %1 encontrada le faltan los puntos de entrada del codificador.</translation>
    </message>
    <message>
      <source>%1 Reinstall the program.

The program will be terminated</source>
      <translation>%1 Vuelva a instalar el programa.

El programa se cerrará</translation>
    </message>
    <message>
      <source>"%1" is still being finished: its disk has not taken the last of it yet.

Rec starts a new recording once that is done.</source>
      <translation>«%1» todavía se está terminando: su disco aún no ha recibido el final.

Grab. iniciará una grabación nueva cuando termine.</translation>
    </message>
    <message>
      <source>The file name is too long: %1 bytes, at most %2 bytes:
%3</source>
      <translation>El nombre de archivo es demasiado largo: %1 bytes, como máximo %2 bytes:
%3</translation>
    </message>
    <message>
      <source>"%1" cannot be recorded:
%2</source>
      <translation>No se puede grabar en «%1»:
%2</translation>
    </message>
    <message>
      <source>"%1" cannot be opened for writing:
%2</source>
      <translation>No se puede abrir «%1» para escritura:
%2</translation>
    </message>
    <message>
      <source>emptying the file failed: %1</source>
      <translation>no se pudo vaciar el archivo: %1</translation>
    </message>
    <message>
      <source>the capture device does not start</source>
      <translation>el dispositivo de captura no se inicia</translation>
    </message>
    <message>
      <source>Writing "%1" failed:
%2

The recording was stopped; the file keeps what was written.</source>
      <translation>Falló la escritura de «%1»:
%2

La grabación se detuvo; el archivo conserva lo escrito.</translation>
    </message>
    <message>
      <source>counts all %1 s the file holds</source>
      <translation>cuenta los %1 s que contiene el archivo</translation>
    </message>
    <message>
      <source>counts only %1 s of the %2 s the file holds</source>
      <translation>cuenta solo %1 s de los %2 s que contiene el archivo</translation>
    </message>
    <message>
      <source>The final tag could not be written into "%1".

The recording is whole; its tag, written while recording, %2 and lacks the encoder's last details (its end padding).</source>
      <translation>No se pudo escribir la etiqueta final en «%1».

La grabación está completa; su etiqueta, escrita durante la grabación, %2 y le faltan los últimos datos del codificador (el relleno final).</translation>
    </message>
    <message>
      <source>"%1" was deleted while it was being recorded: the recording is gone with it.

Record again under a name nothing removes.</source>
      <translation>«%1» se borró mientras se grababa: la grabación se perdió con él.

Grabe de nuevo con un nombre que nada elimine.</translation>
    </message>
    <message>
      <source>The capture device stopped delivering audio.

The recording into "%1" was stopped; the file keeps what was recorded.</source>
      <translation>El dispositivo de captura dejó de entregar audio.

La grabación en «%1» se detuvo; el archivo conserva lo grabado.</translation>
    </message>
  </context>
  <context>
    <name>OptionTables</name>
    <message>
      <source>Stereo</source>
      <translation>Estéreo</translation>
    </message>
    <message>
      <source>Joint stereo</source>
      <translation>Estéreo conjunto</translation>
    </message>
    <message>
      <source>Dual channel</source>
      <translation>Canal dual</translation>
    </message>
    <message>
      <source>Mono</source>
      <translation>Mono</translation>
    </message>
    <message>
      <source>None</source>
      <translation>Ninguno</translation>
    </message>
    <message>
      <source>Normal</source>
      <translation>Normal</translation>
    </message>
    <message>
      <source>Low</source>
      <translation>Baja</translation>
    </message>
    <message>
      <source>High</source>
      <translation>Alta</translation>
    </message>
    <message>
      <source>Voice</source>
      <translation>Voz</translation>
    </message>
    <message>
      <source>R3 mix</source>
      <translation>Mezcla R3</translation>
    </message>
    <message>
      <source>Very high</source>
      <translation>Muy alta</translation>
    </message>
    <message>
      <source>Preset.Phone</source>
      <translation>Predef.Teléfono</translation>
    </message>
    <message>
      <source>Preset.SW</source>
      <translation>Predef.OC</translation>
    </message>
    <message>
      <source>Preset.AM</source>
      <translation>Predef.OM</translation>
    </message>
    <message>
      <source>Preset.FM</source>
      <translation>Predef.FM</translation>
    </message>
    <message>
      <source>Preset.Voice</source>
      <translation>Predef.Voz</translation>
    </message>
    <message>
      <source>Preset.Radio</source>
      <translation>Predef.Radio</translation>
    </message>
    <message>
      <source>Preset.Tape</source>
      <translation>Predef.Cinta</translation>
    </message>
    <message>
      <source>Preset.Hi-Fi</source>
      <translation>Predef.Hi-Fi</translation>
    </message>
    <message>
      <source>Preset.CD</source>
      <translation>Predef.CD</translation>
    </message>
    <message>
      <source>Preset.Studio</source>
      <translation>Predef.Estudio</translation>
    </message>
  </context>
  <context>
    <name>SettingsRefusal</name>
    <message>
      <source>the encoder does not accept these settings (error %1)</source>
      <translation>el codificador no acepta estos ajustes (error %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept this kind of settings record (error %1)</source>
      <translation>el codificador no acepta este tipo de registro de ajustes (error %1)</translation>
    </message>
    <message>
      <source>the encoder has no stream to spare (error %1)</source>
      <translation>el codificador no tiene ningún flujo libre (error %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept %1 %2 with these settings (error %3);
it accepts %4</source>
      <translation>el codificador no acepta %1 %2 con estos ajustes (error %3);
acepta %4</translation>
    </message>
  </context>
  <context>
    <name>CTakeWriter</name>
    <message>
      <source>a directory</source>
      <translation>una carpeta</translation>
    </message>
    <message>
      <source>a FIFO (named pipe)</source>
      <translation>un FIFO (tubería con nombre)</translation>
    </message>
    <message>
      <source>a socket</source>
      <translation>un socket</translation>
    </message>
    <message>
      <source>a device</source>
      <translation>un dispositivo</translation>
    </message>
    <message>
      <source>not a regular file</source>
      <translation>no es un archivo normal</translation>
    </message>
    <message>
      <source>"%1" is %2, not a regular file:
it cannot hold a recording.</source>
      <translation>«%1» es %2, no un archivo normal:
no puede contener una grabación.</translation>
    </message>
    <message>
      <source>"%1" is being recorded by another Tapvox: one file takes one recording.

Choose another name, or stop the other recording.</source>
      <translation>Otro Tapvox ya está grabando en «%1»: un archivo admite una sola grabación.

Elija otro nombre o detenga la otra grabación.</translation>
    </message>
  </context>
  <context>
    <name>CVolumeMeter</name>
    <message>
      <source>Level</source>
      <translation>Nivel</translation>
    </message>
    <message>
      <source>left %1, right %2</source>
      <translation>izquierda %1, derecha %2</translation>
    </message>
  </context>
  <context>
    <name>CaptureBackends</name>
    <message>
      <source>the install lacks the capture module %1</source>
      <translation>a la instalación le falta el módulo de captura %1</translation>
    </message>
    <message>
      <source>no PulseAudio or PipeWire server is reachable</source>
      <translation>no se puede contactar con ningún servidor PulseAudio o PipeWire</translation>
    </message>
    <message>
      <source>the sound server has no capture source "%1"</source>
      <translation>el servidor de sonido no tiene ninguna fuente de captura «%1»</translation>
    </message>
    <message>
      <source>ALSA cannot open the capture device "%1"</source>
      <translation>ALSA no puede abrir el dispositivo de captura «%1»</translation>
    </message>
    <message>
      <source>ALSA has no capture device</source>
      <translation>ALSA no tiene ningún dispositivo de captura</translation>
    </message>
    <message>
      <source>%1. %2</source>
      <translation>%1. %2</translation>
    </message>
    <message>
      <source>%1, and %2. %3</source>
      <translation>%1, y %2. %3</translation>
    </message>
    <message>
      <source>Reinstall the program.</source>
      <translation>Vuelva a instalar el programa.</translation>
    </message>
    <message>
      <source>Choose a source the sound server has.</source>
      <translation>Elija una fuente que tenga el servidor de sonido.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio), or choose a PCM that ALSA has.</source>
      <translation>Inicie el servidor de sonido del escritorio (pipewire-pulse o pulseaudio), o elija un PCM que tenga ALSA.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio) or connect a capture device.</source>
      <translation>Inicie el servidor de sonido del escritorio (pipewire-pulse o pulseaudio) o conecte un dispositivo de captura.</translation>
    </message>
  </context>
  <context>
    <name>Library</name>
    <message>
      <source>%1 (looked for on the system's library path)</source>
      <translation>%1 (buscado en la ruta de bibliotecas del sistema)</translation>
    </message>
    <message>
      <source>%1 (looked for in %2 and on the system's library path)</source>
      <translation>%1 (buscado en %2 y en la ruta de bibliotecas del sistema)</translation>
    </message>
  </context>
  <context>
    <name>MessageBox</name>
    <message>
      <source>Error</source>
      <translation>Error</translation>
    </message>
    <message>
      <source>Question</source>
      <translation>Pregunta</translation>
    </message>
    <message>
      <source>Warning</source>
      <translation>Advertencia</translation>
    </message>
    <message>
      <source>Information</source>
      <translation>Información</translation>
    </message>
    <message>
      <source>Buttons</source>
      <translation>Botones</translation>
    </message>
  </context>
</TS>
