<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
  <context>
    <name>Dialog102</name>
    <message>
      <source>Tapvox</source>
      <translation>Tapvox</translation>
    </message>
    <message>
      <source>Rec</source>
      <translation>Enr.</translation>
    </message>
    <message>
      <source>Stop</source>
      <translation>Arrêt</translation>
    </message>
    <message>
      <source>Pause</source>
      <translation>Pause</translation>
    </message>
    <message>
      <source>Options...</source>
      <translation>Options...</translation>
    </message>
    <message>
      <source>Filename</source>
      <translation>Fichier</translation>
    </message>
    <message>
      <source>Info</source>
      <translation>Infos</translation>
    </message>
    <message>
      <source>Time</source>
      <translation>Durée</translation>
    </message>
    <message>
      <source>Time left on drive</source>
      <translation>Temps restant disque</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Inconnu</translation>
    </message>
    <message>
      <source>Average bitrate</source>
      <translation>Débit moyen</translation>
    </message>
    <message>
      <source>128 kbps</source>
      <translation>128 kbit/s</translation>
    </message>
    <message>
      <source>File size</source>
      <translation>Taille</translation>
    </message>
    <message>
      <source>0.00 MB</source>
      <translation>0.00 Mo</translation>
    </message>
    <message>
      <source>Current bitrate</source>
      <translation>Débit actuel</translation>
    </message>
  </context>
  <context>
    <name>Dialog129</name>
    <message>
      <source>Options</source>
      <translation>Options</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>Cancel</source>
      <translation>Annuler</translation>
    </message>
    <message>
      <source>LAME</source>
      <translation>LAME</translation>
    </message>
    <message>
      <source>Bitrate</source>
      <translation>Débit</translation>
    </message>
    <message>
      <source>Sample rate</source>
      <translation>Échantillon.</translation>
    </message>
    <message>
      <source>Max bitrate</source>
      <translation>Débit max.</translation>
    </message>
    <message>
      <source>Resample rate</source>
      <translation>Rééchantil.</translation>
    </message>
    <message>
      <source>Stereo mode</source>
      <translation>Mode stéréo</translation>
    </message>
    <message>
      <source>Quality preset</source>
      <translation>Préréglage qualité</translation>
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
      <translation>En-tête VBR</translation>
    </message>
    <message>
      <source>Original flag</source>
      <translation>Indic. original</translation>
    </message>
    <message>
      <source>VBR quality</source>
      <translation>Qualité VBR</translation>
    </message>
    <message>
      <source>High quality</source>
      <translation>Haute qualité</translation>
    </message>
    <message>
      <source>Low quality</source>
      <translation>Basse qualité</translation>
    </message>
  </context>
  <context>
    <name>CInfoPanel</name>
    <message>
      <source>%1 MB</source>
      <translation>%1 Mo</translation>
    </message>
    <message>
      <source>%1 kbps</source>
      <translation>%1 kbit/s</translation>
    </message>
    <message>
      <source>Unknown</source>
      <translation>Inconnu</translation>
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
        <numerusform>%n coupure</numerusform>
        <numerusform>%n coupures</numerusform>
      </translation>
    </message>
    <message>
      <source>The recording into "%1" lost audio: %2, %3 in all.

The longest (%4) was at %5 into the take.</source>
      <translation>L’enregistrement dans « %1 » a perdu du son : %2, %3 en tout.

La plus longue (%4) était à %5 de la prise.</translation>
    </message>
    <message>
      <source>"%1" kept changing while you were asked; nothing was recorded.</source>
      <translation>« %1 » n’a cessé de changer pendant la question ; rien n’a été enregistré.</translation>
    </message>
    <message>
      <source>Recording</source>
      <translation>Enregistrement en cours</translation>
    </message>
    <message>
      <source>"%1" already exists.

Replace it?</source>
      <translation>« %1 » existe déjà.

Le remplacer ?</translation>
    </message>
    <message>
      <source>"%1" is a link to "%2", which already exists.

Replace it?</source>
      <translation>« %1 » est un lien vers « %2 », qui existe déjà.

Le remplacer ?</translation>
    </message>
    <message>
      <source> — paused</source>
      <translation> — en pause</translation>
    </message>
    <message>
      <source> — recording</source>
      <translation> — enregistrement</translation>
    </message>
    <message>
      <source> — %1, %2 lost</source>
      <translation> — %1, %2 perdues</translation>
    </message>
    <message>
      <source> — no audio from the source for %1 s</source>
      <translation> — aucun son de la source depuis %1 s</translation>
    </message>
    <message>
      <source> — tag behind the file</source>
      <translation> — étiquette en retard sur le fichier</translation>
    </message>
    <message>
      <source> — finishing the take</source>
      <translation> — finalisation de la prise</translation>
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
      <translation>Automatique</translation>
    </message>
  </context>
  <context>
    <name>CDACapture</name>
    <message numerus="yes">
      <source>The capture device does not record 16-bit PCM at %1 Hz with %n channel(s).</source>
      <translation>
        <numerusform>Le périphérique de capture n’enregistre pas de PCM 16 bits à %1 Hz sur %n canal.</numerusform>
        <numerusform>Le périphérique de capture n’enregistre pas de PCM 16 bits à %1 Hz sur %n canaux.</numerusform>
      </translation>
    </message>
    <message>
      <source>%1

The program will be terminated</source>
      <translation>%1

Le programme va se terminer</translation>
    </message>
  </context>
  <context>
    <name>CLameEncoder</name>
    <message>
      <source>The encoder library was not found: %1.</source>
      <translation>La bibliothèque d’encodage est introuvable : %1.</translation>
    </message>
    <message>
      <source>The encoder library %1 that was found lacks the encoder's entry points.</source>
      <translation>La bibliothèque d’encodage %1 trouvée n’a pas les points d’entrée de l’encodeur.</translation>
    </message>
    <message>
      <source>%1 Reinstall the program.

The program will be terminated</source>
      <translation>%1 Réinstallez le programme.

Le programme va se terminer</translation>
    </message>
    <message>
      <source>"%1" is still being finished: its disk has not taken the last of it yet.

Rec starts a new recording once that is done.</source>
      <translation>« %1 » est encore en cours de finalisation : son disque n’en a pas encore reçu la fin.

Enr. lancera un nouvel enregistrement une fois cela fait.</translation>
    </message>
    <message>
      <source>The file name is too long: %1 bytes, at most %2 bytes:
%3</source>
      <translation>Le nom de fichier est trop long : %1 octets, %2 au plus :
%3</translation>
    </message>
    <message>
      <source>"%1" cannot be recorded:
%2</source>
      <translation>Impossible d’enregistrer dans « %1 » :
%2</translation>
    </message>
    <message>
      <source>"%1" cannot be opened for writing:
%2</source>
      <translation>Impossible d’ouvrir « %1 » en écriture :
%2</translation>
    </message>
    <message>
      <source>emptying the file failed: %1</source>
      <translation>le vidage du fichier a échoué : %1</translation>
    </message>
    <message>
      <source>the capture device does not start</source>
      <translation>le périphérique de capture ne démarre pas</translation>
    </message>
    <message>
      <source>Writing "%1" failed:
%2

The recording was stopped; the file keeps what was written.</source>
      <translation>L’écriture de « %1 » a échoué :
%2

L’enregistrement a été arrêté ; le fichier garde ce qui a été écrit.</translation>
    </message>
    <message>
      <source>counts all %1 s the file holds</source>
      <translation>compte les %1 s que contient le fichier</translation>
    </message>
    <message>
      <source>counts only %1 s of the %2 s the file holds</source>
      <translation>ne compte que %1 s des %2 s que contient le fichier</translation>
    </message>
    <message>
      <source>The final tag could not be written into "%1".

The recording is whole; its tag, written while recording, %2 and lacks the encoder's last details (its end padding).</source>
      <translation>L’étiquette finale n’a pas pu être écrite dans « %1 ».

L’enregistrement est complet ; son étiquette, écrite pendant l’enregistrement, %2 et n’a pas les derniers détails de l’encodeur (le remplissage de fin).</translation>
    </message>
    <message>
      <source>"%1" was deleted while it was being recorded: the recording is gone with it.

Record again under a name nothing removes.</source>
      <translation>« %1 » a été supprimé pendant l’enregistrement : l’enregistrement a disparu avec lui.

Enregistrez de nouveau sous un nom que rien ne supprime.</translation>
    </message>
    <message>
      <source>The capture device stopped delivering audio.

The recording into "%1" was stopped; the file keeps what was recorded.</source>
      <translation>Le périphérique de capture ne fournit plus de son.

L’enregistrement dans « %1 » a été arrêté ; le fichier garde ce qui a été enregistré.</translation>
    </message>
  </context>
  <context>
    <name>OptionTables</name>
    <message>
      <source>Stereo</source>
      <translation>Stéréo</translation>
    </message>
    <message>
      <source>Joint stereo</source>
      <translation>Stéréo joint</translation>
    </message>
    <message>
      <source>Dual channel</source>
      <translation>Double canal</translation>
    </message>
    <message>
      <source>Mono</source>
      <translation>Mono</translation>
    </message>
    <message>
      <source>None</source>
      <translation>Aucun</translation>
    </message>
    <message>
      <source>Normal</source>
      <translation>Normal</translation>
    </message>
    <message>
      <source>Low</source>
      <translation>Basse</translation>
    </message>
    <message>
      <source>High</source>
      <translation>Haute</translation>
    </message>
    <message>
      <source>Voice</source>
      <translation>Voix</translation>
    </message>
    <message>
      <source>R3 mix</source>
      <translation>Mix R3</translation>
    </message>
    <message>
      <source>Very high</source>
      <translation>Très haute</translation>
    </message>
    <message>
      <source>Preset.Phone</source>
      <translation>Préréglage.Téléphone</translation>
    </message>
    <message>
      <source>Preset.SW</source>
      <translation>Préréglage.OC</translation>
    </message>
    <message>
      <source>Preset.AM</source>
      <translation>Préréglage.PO</translation>
    </message>
    <message>
      <source>Preset.FM</source>
      <translation>Préréglage.FM</translation>
    </message>
    <message>
      <source>Preset.Voice</source>
      <translation>Préréglage.Voix</translation>
    </message>
    <message>
      <source>Preset.Radio</source>
      <translation>Préréglage.Radio</translation>
    </message>
    <message>
      <source>Preset.Tape</source>
      <translation>Préréglage.Cassette</translation>
    </message>
    <message>
      <source>Preset.Hi-Fi</source>
      <translation>Préréglage.Hi-Fi</translation>
    </message>
    <message>
      <source>Preset.CD</source>
      <translation>Préréglage.CD</translation>
    </message>
    <message>
      <source>Preset.Studio</source>
      <translation>Préréglage.Studio</translation>
    </message>
  </context>
  <context>
    <name>SettingsRefusal</name>
    <message>
      <source>the encoder does not accept these settings (error %1)</source>
      <translation>l'encodeur n'accepte pas ces réglages (erreur %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept this kind of settings record (error %1)</source>
      <translation>l'encodeur n'accepte pas ce type d'enregistrement de réglages (erreur %1)</translation>
    </message>
    <message>
      <source>the encoder has no stream to spare (error %1)</source>
      <translation>l'encodeur n'a plus de flux disponible (erreur %1)</translation>
    </message>
    <message>
      <source>the encoder does not accept %1 %2 with these settings (error %3);
it accepts %4</source>
      <translation>l'encodeur n'accepte pas %1 %2 avec ces réglages (erreur %3) ;
il accepte %4</translation>
    </message>
  </context>
  <context>
    <name>CTakeWriter</name>
    <message>
      <source>a directory</source>
      <translation>un dossier</translation>
    </message>
    <message>
      <source>a FIFO (named pipe)</source>
      <translation>un FIFO (tube nommé)</translation>
    </message>
    <message>
      <source>a socket</source>
      <translation>un socket</translation>
    </message>
    <message>
      <source>a device</source>
      <translation>un périphérique</translation>
    </message>
    <message>
      <source>not a regular file</source>
      <translation>pas un fichier ordinaire</translation>
    </message>
    <message>
      <source>"%1" is %2, not a regular file:
it cannot hold a recording.</source>
      <translation>« %1 » est %2, pas un fichier ordinaire :
il ne peut pas contenir d’enregistrement.</translation>
    </message>
    <message>
      <source>"%1" is being recorded by another Tapvox: one file takes one recording.

Choose another name, or stop the other recording.</source>
      <translation>« %1 » est déjà enregistré par un autre Tapvox : un fichier ne reçoit qu’un enregistrement.

Choisissez un autre nom ou arrêtez l’autre enregistrement.</translation>
    </message>
  </context>
  <context>
    <name>CVolumeMeter</name>
    <message>
      <source>Level</source>
      <translation>Niveau</translation>
    </message>
    <message>
      <source>left %1, right %2</source>
      <translation>gauche %1, droite %2</translation>
    </message>
  </context>
  <context>
    <name>CaptureBackends</name>
    <message>
      <source>the install lacks the capture module %1</source>
      <translation>il manque à l'installation le module de capture %1</translation>
    </message>
    <message>
      <source>no PulseAudio or PipeWire server is reachable</source>
      <translation>aucun serveur PulseAudio ou PipeWire n'est joignable</translation>
    </message>
    <message>
      <source>the sound server has no capture source "%1"</source>
      <translation>le serveur de son n'a pas de source de capture « %1 »</translation>
    </message>
    <message>
      <source>ALSA cannot open the capture device "%1"</source>
      <translation>ALSA ne peut pas ouvrir le périphérique de capture « %1 »</translation>
    </message>
    <message>
      <source>ALSA has no capture device</source>
      <translation>ALSA n'a aucun périphérique de capture</translation>
    </message>
    <message>
      <source>%1. %2</source>
      <translation>%1. %2</translation>
    </message>
    <message>
      <source>%1, and %2. %3</source>
      <translation>%1, et %2. %3</translation>
    </message>
    <message>
      <source>Reinstall the program.</source>
      <translation>Réinstallez le programme.</translation>
    </message>
    <message>
      <source>Choose a source the sound server has.</source>
      <translation>Choisissez une source que le serveur de son possède.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio), or choose a PCM that ALSA has.</source>
      <translation>Démarrez le serveur de son du bureau (pipewire-pulse ou pulseaudio), ou choisissez un PCM que possède ALSA.</translation>
    </message>
    <message>
      <source>Start the desktop's sound server (pipewire-pulse or pulseaudio) or connect a capture device.</source>
      <translation>Démarrez le serveur de son du bureau (pipewire-pulse ou pulseaudio) ou branchez un périphérique de capture.</translation>
    </message>
  </context>
  <context>
    <name>Library</name>
    <message>
      <source>%1 (looked for on the system's library path)</source>
      <translation>%1 (cherché dans le chemin des bibliothèques du système)</translation>
    </message>
    <message>
      <source>%1 (looked for in %2 and on the system's library path)</source>
      <translation>%1 (cherché dans %2 et dans le chemin des bibliothèques du système)</translation>
    </message>
  </context>
  <context>
    <name>MessageBox</name>
    <message>
      <source>Error</source>
      <translation>Erreur</translation>
    </message>
    <message>
      <source>Question</source>
      <translation>Question</translation>
    </message>
    <message>
      <source>Warning</source>
      <translation>Avertissement</translation>
    </message>
    <message>
      <source>Information</source>
      <translation>Information</translation>
    </message>
    <message>
      <source>Buttons</source>
      <translation>Boutons</translation>
    </message>
  </context>
</TS>
