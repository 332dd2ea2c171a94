<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Avviso</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informazione</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Conferma</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sì</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Riprova</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book</source>
        <translation>Rubrica</translation>
    </message>
    <message>
        <source>Downloading address book. Please wait...</source>
        <translation>Download della rubrica in corso. Attendere prego...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Seleziona</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Type a subject line here</source>
        <translation>Scrivi qui l&apos;oggetto</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Invia</translation>
    </message>
    <message>
        <source>Email Language:</source>
        <translation>Lingua dell&apos;e-mail:</translation>
    </message>
    <message>
        <source>Note: Expired accounts will be automatically removed from your address book.</source>
        <translation>Nota: gli account scaduti verranno rimossi automaticamente dalla rubrica.</translation>
    </message>
</context>
<context>
    <name>TChatInput</name>
    <message>
        <source>Type your message here, then press enter. Use Alt+T for font toolbar.</source>
        <translation>Scrivi qui il messaggio, poi premi Invio. Usa Alt+T per la barra dei caratteri.</translation>
    </message>
</context>
<context>
    <name>TInvitationDlg</name>
    <message>
        <source>You can include a personal message here.</source>
        <translation>Qui puoi aggiungere un messaggio personale.</translation>
    </message>
    <message>
        <source>Conference Invitation</source>
        <translation>Invito alla conferenza</translation>
    </message>
    <message>
        <source>Send Invitation</source>
        <translation>Invia invito</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>City, State:</source>
        <translation>Città, provincia:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Paese:</translation>
    </message>
</context>
<context>
    <name>TInviteUsersDlg</name>
    <message>
        <source>Invite Users</source>
        <translation>Invita utenti</translation>
    </message>
    <message>
        <source>Choose the participants to invite into this room:</source>
        <translation>Scegli i partecipanti da invitare in questa stanza:</translation>
    </message>
</context>
<context>
    <name>TOwnPictureEditor</name>
    <message>
        <source>Move</source>
        <translation>Sposta</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Ingrandisci</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Riduci</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Ripristina</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Sfondo</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Istantanea</translation>
    </message>
    <message>
        <source>Import Picture</source>
        <translation>Importa immagine</translation>
    </message>
    <message>
        <source>Save the Snapshot</source>
        <translation>Salva l&apos;istantanea</translation>
    </message>
    <message>
        <source>Save the Picture</source>
        <translation>Salva l&apos;immagine</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Immagini (%1);;Tutti i file (*)</translation>
    </message>
</context>
<context>
    <name>TParticipantGrid</name>
    <message>
        <source>Invite Into A Private Room</source>
        <translation>Invita in una stanza privata</translation>
    </message>
    <message>
        <source>Private Text Message</source>
        <translation>Messaggio di testo privato</translation>
    </message>
    <message>
        <source>Dismiss This User</source>
        <translation>Espelli questo utente</translation>
    </message>
    <message>
        <source>Individual Rights</source>
        <translation>Diritti individuali</translation>
    </message>
    <message>
        <source>Allow Operator Video</source>
        <translation>Consenti video dell&apos;operatore</translation>
    </message>
</context>
<context>
    <name>TPasswordDlg</name>
    <message>
        <source>Account Login</source>
        <translation>Accesso all&apos;account</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Utente</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Operatore</translation>
    </message>
    <message>
        <source>Store Info</source>
        <translation>Memorizza dati</translation>
    </message>
    <message>
        <source>The password cannot be stored: no keyring service is available. Only the user name is kept.</source>
        <translation>Impossibile memorizzare la password: nessun servizio portachiavi disponibile. Viene conservato solo il nome utente.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Login as:</source>
        <translation>Accedi come:</translation>
    </message>
</context>
<context>
    <name>TRightsList</name>
    <message>
        <source>Text</source>
        <translation>Testo</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voce</translation>
    </message>
    <message>
        <source>Private Room Text</source>
        <translation>Testo nella stanza privata</translation>
    </message>
    <message>
        <source>Private Room Voice</source>
        <translation>Voce nella stanza privata</translation>
    </message>
    <message>
        <source>White Board</source>
        <translation>Lavagna</translation>
    </message>
    <message>
        <source>Panoview</source>
        <translation>Panoview</translation>
    </message>
    <message>
        <source>Video Conferencing</source>
        <translation>Videoconferenza</translation>
    </message>
    <message>
        <source>Co-Browser Control</source>
        <translation>Controllo del co-browser</translation>
    </message>
    <message>
        <source>Annotation Tool</source>
        <translation>Strumento di annotazione</translation>
    </message>
    <message>
        <source>Screen Pointer</source>
        <translation>Puntatore a schermo</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizza strumenti</translation>
    </message>
    <message>
        <source>Download Documents</source>
        <translation>Scarica documenti</translation>
    </message>
    <message>
        <source>Upload Documents</source>
        <translation>Carica documenti</translation>
    </message>
</context>
<context>
    <name>TTestTranslation</name>
    <message>
        <source>translating...</source>
        <translation>traduzione in corso...</translation>
    </message>
    <message>
        <source>Translation failed: %1</source>
        <translation>Traduzione non riuscita: %1</translation>
    </message>
</context>
<context>
    <name>TTipsDlg</name>
    <message>
        <source>Getting Started Tips</source>
        <translation>Suggerimenti per iniziare</translation>
    </message>
    <message>
        <source>Always display &quot;Getting Started&quot; tips at login.</source>
        <translation>Mostra sempre i suggerimenti &quot;Per iniziare&quot; all&apos;accesso.</translation>
    </message>
</context>
<context>
    <name>TTranslationBar</name>
    <message>
        <source>Translation is not configured</source>
        <translation>La traduzione non è configurata</translation>
    </message>
    <message>
        <source>Translate From</source>
        <translation>Traduci da</translation>
    </message>
    <message>
        <source>Translating...</source>
        <translation>Traduzione in corso...</translation>
    </message>
</context>
<context>
    <name>TVoicePanel</name>
    <message>
        <source>Talk</source>
        <translation>Parla</translation>
    </message>
    <message>
        <source>Hands-Free</source>
        <translation>Vivavoce</translation>
    </message>
    <message>
        <source>Mute/Audio</source>
        <translation>Muto/Audio</translation>
    </message>
    <message>
        <source>Adjust microphone volume.</source>
        <translation>Regola il volume del microfono.</translation>
    </message>
    <message>
        <source>Adjust speakers volume.</source>
        <translation>Regola il volume degli altoparlanti.</translation>
    </message>
</context>
<context>
    <name>TWBPage</name>
    <message>
        <source>White Board</source>
        <translation>Lavagna</translation>
    </message>
</context>
<context>
    <name>TWBSurface</name>
    <message>
        <source>Bring to Front</source>
        <translation>Porta in primo piano</translation>
    </message>
    <message>
        <source>Send to Back</source>
        <translation>Porta in fondo</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Trasparenza</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Proporzioni</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Larghezza</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Altezza</translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>Co-Browser</source>
        <translation>Co-browser</translation>
    </message>
    <message>
        <source>Tools / Features</source>
        <translation>Strumenti / Funzioni</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>Impostazioni di sistema</translation>
    </message>
    <message>
        <source>Online Help &amp;&amp; Tutorials</source>
        <translation>Guida in linea &amp;&amp; esercitazioni</translation>
    </message>
    <message>
        <source>Invite Users</source>
        <translation>Invita utenti</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Invia</translation>
    </message>
    <message>
        <source>Save Chat</source>
        <translation>Salva chat</translation>
    </message>
    <message>
        <source>Operators</source>
        <translation>Operatori</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Utenti</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rights&lt;/b&gt;</source>
        <translation>&lt;b&gt;Diritti&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>Your login was not accepted.</source>
        <translation>L&apos;accesso non è stato accettato.</translation>
    </message>
    <message>
        <source>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</source>
        <translation>Nomi utente e password distinguono tra maiuscole e minuscole: controlla il tasto Bloc Maiusc.
La riunione potrebbe non essere ancora iniziata o essere già terminata.
Verifica di aver scelto il ruolo giusto (Utente o Operatore).</translation>
    </message>
    <message>
        <source>The maximum number of failed login attempts has been reached.</source>
        <translation>È stato raggiunto il numero massimo di tentativi di accesso falliti.</translation>
    </message>
    <message>
        <source>&amp;Switch to a Room...</source>
        <translation>&amp;Passa a una stanza...</translation>
    </message>
    <message>
        <source>Show/Hide Translation Toolbar</source>
        <translation>Mostra/nascondi la barra di traduzione</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Rubrica</translation>
    </message>
    <message>
        <source>&amp;Invite User</source>
        <translation>&amp;Invita utente</translation>
    </message>
    <message>
        <source>Create Video Email</source>
        <translation>Crea e-mail video</translation>
    </message>
    <message>
        <source>Toggle View</source>
        <translation>Cambia vista</translation>
    </message>
    <message>
        <source>Alt+F11 To Toggle View</source>
        <translation>Alt+F11 per cambiare vista</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizza strumenti</translation>
    </message>
</context>
<context>
    <name>TfmSettings</name>
    <message>
        <source>System Settings</source>
        <translation>Impostazioni di sistema</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Temi</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Impostazioni audio</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>Impostazioni video</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Screen Capture Settings</source>
        <translation>Impostazioni di cattura dello schermo</translation>
    </message>
    <message>
        <source>Video Email</source>
        <translation>E-mail video</translation>
    </message>
    <message>
        <source>Translations</source>
        <translation>Traduzioni</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Chiaro</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Scuro</translation>
    </message>
    <message>
        <source>%1 frame(s) per second</source>
        <translation>%1 fotogramma/i al secondo</translation>
    </message>
    <message>
        <source>Audio troubleshooting</source>
        <translation>Risoluzione dei problemi audio</translation>
    </message>
    <message>
        <source>Skin:</source>
        <translation>Aspetto:</translation>
    </message>
    <message>
        <source>Microphone:</source>
        <translation>Microfono:</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Altoparlanti:</translation>
    </message>
    <message>
        <source>Press and Hold - Speak into Microphone</source>
        <translation>Tieni premuto e parla nel microfono</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Livello:</translation>
    </message>
    <message>
        <source>Silence Threshold</source>
        <translation>Soglia di silenzio</translation>
    </message>
    <message>
        <source>Sound alert on login/logout</source>
        <translation>Avviso sonoro all&apos;accesso/uscita</translation>
    </message>
    <message>
        <source>Allow recording of web meeting</source>
        <translation>Consenti la registrazione della riunione web</translation>
    </message>
    <message>
        <source>Video source:</source>
        <translation>Sorgente video:</translation>
    </message>
    <message>
        <source>Delete Cache</source>
        <translation>Svuota cache</translation>
    </message>
    <message>
        <source>Refresh User Pictures</source>
        <translation>Aggiorna immagini utenti</translation>
    </message>
    <message>
        <source>Display user picture in the lists</source>
        <translation>Mostra l&apos;immagine dell&apos;utente negli elenchi</translation>
    </message>
    <message>
        <source> Broadcast Quality </source>
        <translation> Qualità di trasmissione </translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Room Login Control</source>
        <translation>Controllo accessi alla stanza</translation>
    </message>
    <message>
        <source>Turn ON (Allow Logins)</source>
        <translation>Attiva (consenti accessi)</translation>
    </message>
    <message>
        <source>Turn OFF (Prevent Logins)</source>
        <translation>Disattiva (impedisci accessi)</translation>
    </message>
    <message>
        <source>Conference Logging</source>
        <translation>Registro della conferenza</translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation>Attiva</translation>
    </message>
    <message>
        <source>Turn OFF</source>
        <translation>Disattiva</translation>
    </message>
    <message>
        <source>Purge Conference Logs</source>
        <translation>Cancella i registri della conferenza</translation>
    </message>
    <message>
        <source>Display the font menu in Text Messaging area</source>
        <translation>Mostra il menu dei caratteri nell&apos;area messaggi</translation>
    </message>
    <message>
        <source>Display &quot;Getting Started&quot; tips at login</source>
        <translation>Mostra i suggerimenti &quot;Per iniziare&quot; all&apos;accesso</translation>
    </message>
    <message>
        <source>Desktop sharing compression</source>
        <translation>Compressione della condivisione del desktop</translation>
    </message>
    <message>
        <source>GIF</source>
        <translation>GIF</translation>
    </message>
    <message>
        <source>JPEG</source>
        <translation>JPEG</translation>
    </message>
    <message>
        <source>Screen recorder motion detection</source>
        <translation>Rilevamento del movimento del registratore dello schermo</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Ripristina predefiniti</translation>
    </message>
    <message>
        <source>Video device:</source>
        <translation>Dispositivo video:</translation>
    </message>
    <message>
        <source>Audio device:</source>
        <translation>Dispositivo audio:</translation>
    </message>
    <message>
        <source>http://host/translate (empty: no translation)</source>
        <translation>http://host/translate (vuoto: nessuna traduzione)</translation>
    </message>
    <message>
        <source>Translation page:</source>
        <translation>Pagina di traduzione:</translation>
    </message>
    <message>
        <source>Translate from:</source>
        <translation>Traduci da:</translation>
    </message>
    <message>
        <source>Translate to:</source>
        <translation>Traduci in:</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Testo:</translation>
    </message>
    <message>
        <source>Translation:</source>
        <translation>Traduzione:</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Traduci</translation>
    </message>
    <message>
        <source>Automatically translate sent texts in conference</source>
        <translation>Traduci automaticamente i testi inviati nella conferenza</translation>
    </message>
    <message>
        <source>Display Translation Controls in Main Screen</source>
        <translation>Mostra i controlli di traduzione nella schermata principale</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connessione</translation>
    </message>
    <message>
        <source>http://host:port (empty: the address of the language data)</source>
        <translation>http://host:porta (vuoto: l&apos;indirizzo dei dati della lingua)</translation>
    </message>
    <message>
        <source>Conference server:</source>
        <translation>Server della conferenza:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Sito web:</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>Codifica del testo:</translation>
    </message>
    <message>
        <source>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</source>
        <translation>Usato dal prossimo avvio, a meno che la riga di comando indichi un server (/server:) o un sito web (/web:). Scegliere UTF-8 solo quando il server e tutti i client lo leggono.</translation>
    </message>
</context>
<context>
    <name>TfmWBTools</name>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>Cursor Tool</source>
        <translation>Strumento cursore</translation>
    </message>
    <message>
        <source>Pen Tool</source>
        <translation>Strumento penna</translation>
    </message>
    <message>
        <source>Line Tool</source>
        <translation>Strumento linea</translation>
    </message>
    <message>
        <source>Filled Rectangle Tool</source>
        <translation>Strumento rettangolo pieno</translation>
    </message>
    <message>
        <source>Disc Tool</source>
        <translation>Strumento disco</translation>
    </message>
    <message>
        <source>Type Tool</source>
        <translation>Strumento testo</translation>
    </message>
    <message>
        <source>Picture/Snapshot</source>
        <translation>Immagine/Istantanea</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Clear Objects Tool</source>
        <translation>Cancella gli oggetti</translation>
    </message>
    <message>
        <source>Clear/Delete</source>
        <translation>Svuota/Elimina</translation>
    </message>
    <message>
        <source>Pen Color Selection</source>
        <translation>Scelta del colore della penna</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Penna</translation>
    </message>
    <message>
        <source>Canvas Color Selection</source>
        <translation>Scelta del colore dello sfondo</translation>
    </message>
    <message>
        <source>Paint Canvas</source>
        <translation>Sfondo</translation>
    </message>
    <message>
        <source>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</source>
        <translation>File immagine (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</translation>
    </message>
</context>
</TS>
