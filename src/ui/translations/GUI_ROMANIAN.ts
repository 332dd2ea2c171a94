<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ro">
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Avertisment</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Eroare</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informație</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmare</translation>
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
        <translation>Anulează</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Închide</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Da</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nu</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reîncearcă</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book</source>
        <translation>Agendă</translation>
    </message>
    <message>
        <source>Downloading address book. Please wait...</source>
        <translation>Se descarcă agenda. Vă rugăm așteptați...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Selectare</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>Nume utilizator</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Șterge</translation>
    </message>
    <message>
        <source>Type a subject line here</source>
        <translation>Scrieți subiectul aici</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Trimite</translation>
    </message>
    <message>
        <source>Email Language:</source>
        <translation>Limba e-mailului:</translation>
    </message>
    <message>
        <source>Note: Expired accounts will be automatically removed from your address book.</source>
        <translation>Notă: conturile expirate vor fi eliminate automat din agenda dumneavoastră.</translation>
    </message>
</context>
<context>
    <name>TChatInput</name>
    <message>
        <source>Type your message here, then press enter. Use Alt+T for font toolbar.</source>
        <translation>Scrieți mesajul aici, apoi apăsați Enter. Folosiți Alt+T pentru bara de fonturi.</translation>
    </message>
</context>
<context>
    <name>TInvitationDlg</name>
    <message>
        <source>You can include a personal message here.</source>
        <translation>Aici puteți adăuga un mesaj personal.</translation>
    </message>
    <message>
        <source>Conference Invitation</source>
        <translation>Invitație la conferință</translation>
    </message>
    <message>
        <source>Send Invitation</source>
        <translation>Trimite invitația</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nume utilizator:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>City, State:</source>
        <translation>Oraș, județ:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Țară:</translation>
    </message>
</context>
<context>
    <name>TInviteUsersDlg</name>
    <message>
        <source>Invite Users</source>
        <translation>Invită utilizatori</translation>
    </message>
    <message>
        <source>Choose the participants to invite into this room:</source>
        <translation>Alegeți participanții pe care doriți să-i invitați în această cameră:</translation>
    </message>
</context>
<context>
    <name>TOwnPictureEditor</name>
    <message>
        <source>Move</source>
        <translation>Mută</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Mărește</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Micșorează</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Resetează</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Fundal</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Instantaneu</translation>
    </message>
    <message>
        <source>Import Picture</source>
        <translation>Importă imagine</translation>
    </message>
    <message>
        <source>Save the Snapshot</source>
        <translation>Salvează instantaneul</translation>
    </message>
    <message>
        <source>Save the Picture</source>
        <translation>Salvează imaginea</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Imagini (%1);;Toate fișierele (*)</translation>
    </message>
</context>
<context>
    <name>TParticipantGrid</name>
    <message>
        <source>Invite Into A Private Room</source>
        <translation>Invită într-o cameră privată</translation>
    </message>
    <message>
        <source>Private Text Message</source>
        <translation>Mesaj text privat</translation>
    </message>
    <message>
        <source>Dismiss This User</source>
        <translation>Exclude acest utilizator</translation>
    </message>
    <message>
        <source>Individual Rights</source>
        <translation>Drepturi individuale</translation>
    </message>
    <message>
        <source>Allow Operator Video</source>
        <translation>Permite video operator</translation>
    </message>
</context>
<context>
    <name>TPasswordDlg</name>
    <message>
        <source>Account Login</source>
        <translation>Autentificare</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Utilizator</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>Store Info</source>
        <translation>Reține datele</translation>
    </message>
    <message>
        <source>The password cannot be stored: no keyring service is available. Only the user name is kept.</source>
        <translation>Parola nu poate fi salvată: niciun serviciu de portchei nu este disponibil. Se păstrează doar numele de utilizator.</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nume utilizator:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parolă:</translation>
    </message>
    <message>
        <source>Login as:</source>
        <translation>Autentificare ca:</translation>
    </message>
</context>
<context>
    <name>TRightsList</name>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voce</translation>
    </message>
    <message>
        <source>Private Room Text</source>
        <translation>Text în camera privată</translation>
    </message>
    <message>
        <source>Private Room Voice</source>
        <translation>Voce în camera privată</translation>
    </message>
    <message>
        <source>White Board</source>
        <translation>Tablă albă</translation>
    </message>
    <message>
        <source>Panoview</source>
        <translation>Panoview</translation>
    </message>
    <message>
        <source>Video Conferencing</source>
        <translation>Videoconferință</translation>
    </message>
    <message>
        <source>Co-Browser Control</source>
        <translation>Control co-browser</translation>
    </message>
    <message>
        <source>Annotation Tool</source>
        <translation>Instrument de adnotare</translation>
    </message>
    <message>
        <source>Screen Pointer</source>
        <translation>Indicator pe ecran</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizare instrumente</translation>
    </message>
    <message>
        <source>Download Documents</source>
        <translation>Descărcare documente</translation>
    </message>
    <message>
        <source>Upload Documents</source>
        <translation>Încărcare documente</translation>
    </message>
</context>
<context>
    <name>TTestTranslation</name>
    <message>
        <source>translating...</source>
        <translation>se traduce...</translation>
    </message>
    <message>
        <source>Translation failed: %1</source>
        <translation>Traducerea a eșuat: %1</translation>
    </message>
</context>
<context>
    <name>TTipsDlg</name>
    <message>
        <source>Getting Started Tips</source>
        <translation>Sfaturi pentru început</translation>
    </message>
    <message>
        <source>Always display &quot;Getting Started&quot; tips at login.</source>
        <translation>Afișează întotdeauna sfaturile „Primii pași” la autentificare.</translation>
    </message>
</context>
<context>
    <name>TTranslationBar</name>
    <message>
        <source>Translation is not configured</source>
        <translation>Traducerea nu este configurată</translation>
    </message>
    <message>
        <source>Translate From</source>
        <translation>Tradu din</translation>
    </message>
    <message>
        <source>Translating...</source>
        <translation>Se traduce...</translation>
    </message>
</context>
<context>
    <name>TVoicePanel</name>
    <message>
        <source>Talk</source>
        <translation>Vorbește</translation>
    </message>
    <message>
        <source>Hands-Free</source>
        <translation>Mâini libere</translation>
    </message>
    <message>
        <source>Mute/Audio</source>
        <translation>Fără sunet/Audio</translation>
    </message>
    <message>
        <source>Adjust microphone volume.</source>
        <translation>Reglați volumul microfonului.</translation>
    </message>
    <message>
        <source>Adjust speakers volume.</source>
        <translation>Reglați volumul difuzoarelor.</translation>
    </message>
</context>
<context>
    <name>TWBPage</name>
    <message>
        <source>White Board</source>
        <translation>Tablă albă</translation>
    </message>
</context>
<context>
    <name>TWBSurface</name>
    <message>
        <source>Bring to Front</source>
        <translation>Adu în față</translation>
    </message>
    <message>
        <source>Send to Back</source>
        <translation>Trimite în spate</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Șterge</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Transparență</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Proporție</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Lățime</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Înălțime</translation>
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
        <translation>Instrumente / Funcții</translation>
    </message>
    <message>
        <source>System Settings</source>
        <translation>Setări de sistem</translation>
    </message>
    <message>
        <source>Online Help &amp;&amp; Tutorials</source>
        <translation>Ajutor online &amp;&amp; tutoriale</translation>
    </message>
    <message>
        <source>Invite Users</source>
        <translation>Invită utilizatori</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Trimite</translation>
    </message>
    <message>
        <source>Save Chat</source>
        <translation>Salvează conversația</translation>
    </message>
    <message>
        <source>Operators</source>
        <translation>Operatori</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Utilizatori</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rights&lt;/b&gt;</source>
        <translation>&lt;b&gt;Drepturi&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Eroare</translation>
    </message>
    <message>
        <source>Your login was not accepted.</source>
        <translation>Autentificarea dumneavoastră nu a fost acceptată.</translation>
    </message>
    <message>
        <source>User names and passwords are case-sensitive: check the Caps Lock key.
The meeting may not have started yet, or may be over.
Check that you chose the right role (User or Operator).</source>
        <translation>Numele de utilizator și parolele țin cont de majuscule: verificați tasta Caps Lock.
Este posibil ca întâlnirea să nu fi început încă sau să se fi încheiat.
Verificați dacă ați ales rolul corect (Utilizator sau Operator).</translation>
    </message>
    <message>
        <source>The maximum number of failed login attempts has been reached.</source>
        <translation>A fost atins numărul maxim de încercări eșuate de autentificare.</translation>
    </message>
    <message>
        <source>&amp;Switch to a Room...</source>
        <translation>&amp;Comută la o cameră...</translation>
    </message>
    <message>
        <source>Show/Hide Translation Toolbar</source>
        <translation>Afișează/ascunde bara de traducere</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Agendă</translation>
    </message>
    <message>
        <source>&amp;Invite User</source>
        <translation>&amp;Invită utilizator</translation>
    </message>
    <message>
        <source>Create Video Email</source>
        <translation>Creează e-mail video</translation>
    </message>
    <message>
        <source>Toggle View</source>
        <translation>Comută vizualizarea</translation>
    </message>
    <message>
        <source>Alt+F11 To Toggle View</source>
        <translation>Alt+F11 pentru a comuta vizualizarea</translation>
    </message>
    <message>
        <source>Synchronize Tools</source>
        <translation>Sincronizează instrumentele</translation>
    </message>
</context>
<context>
    <name>TfmSettings</name>
    <message>
        <source>System Settings</source>
        <translation>Setări de sistem</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Teme</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Setări audio</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>Setări video</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistem</translation>
    </message>
    <message>
        <source>Screen Capture Settings</source>
        <translation>Setări captură ecran</translation>
    </message>
    <message>
        <source>Video Email</source>
        <translation>E-mail video</translation>
    </message>
    <message>
        <source>Translations</source>
        <translation>Traduceri</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Luminos</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Întunecat</translation>
    </message>
    <message>
        <source>%1 frame(s) per second</source>
        <translation>%1 cadru(e) pe secundă</translation>
    </message>
    <message>
        <source>Audio troubleshooting</source>
        <translation>Depanare audio</translation>
    </message>
    <message>
        <source>Skin:</source>
        <translation>Temă:</translation>
    </message>
    <message>
        <source>Microphone:</source>
        <translation>Microfon:</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Difuzoare:</translation>
    </message>
    <message>
        <source>Press and Hold - Speak into Microphone</source>
        <translation>Țineți apăsat și vorbiți în microfon</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Nivel:</translation>
    </message>
    <message>
        <source>Silence Threshold</source>
        <translation>Prag de liniște</translation>
    </message>
    <message>
        <source>Sound alert on login/logout</source>
        <translation>Alertă sonoră la intrare/ieșire</translation>
    </message>
    <message>
        <source>Allow recording of web meeting</source>
        <translation>Permite înregistrarea întâlnirii web</translation>
    </message>
    <message>
        <source>Video source:</source>
        <translation>Sursă video:</translation>
    </message>
    <message>
        <source>Delete Cache</source>
        <translation>Golește memoria cache</translation>
    </message>
    <message>
        <source>Refresh User Pictures</source>
        <translation>Reîmprospătează imaginile utilizatorilor</translation>
    </message>
    <message>
        <source>Display user picture in the lists</source>
        <translation>Afișează imaginea utilizatorului în liste</translation>
    </message>
    <message>
        <source> Broadcast Quality </source>
        <translation> Calitatea transmisiei </translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Limbă</translation>
    </message>
    <message>
        <source>Room Login Control</source>
        <translation>Control acces în cameră</translation>
    </message>
    <message>
        <source>Turn ON (Allow Logins)</source>
        <translation>Activează (permite autentificări)</translation>
    </message>
    <message>
        <source>Turn OFF (Prevent Logins)</source>
        <translation>Dezactivează (împiedică autentificări)</translation>
    </message>
    <message>
        <source>Conference Logging</source>
        <translation>Jurnalul conferinței</translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation>Activează</translation>
    </message>
    <message>
        <source>Turn OFF</source>
        <translation>Dezactivează</translation>
    </message>
    <message>
        <source>Purge Conference Logs</source>
        <translation>Șterge jurnalele conferinței</translation>
    </message>
    <message>
        <source>Display the font menu in Text Messaging area</source>
        <translation>Afișează meniul de fonturi în zona de mesaje</translation>
    </message>
    <message>
        <source>Display &quot;Getting Started&quot; tips at login</source>
        <translation>Afișează sfaturile „Primii pași” la autentificare</translation>
    </message>
    <message>
        <source>Desktop sharing compression</source>
        <translation>Compresia partajării desktopului</translation>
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
        <translation>Detectarea mișcării la înregistrarea ecranului</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normală</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Ridicată</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Restabilește valorile implicite</translation>
    </message>
    <message>
        <source>Video device:</source>
        <translation>Dispozitiv video:</translation>
    </message>
    <message>
        <source>Audio device:</source>
        <translation>Dispozitiv audio:</translation>
    </message>
    <message>
        <source>http://host/translate (empty: no translation)</source>
        <translation>http://host/translate (gol: fără traducere)</translation>
    </message>
    <message>
        <source>Translation page:</source>
        <translation>Pagina de traducere:</translation>
    </message>
    <message>
        <source>Translate from:</source>
        <translation>Tradu din:</translation>
    </message>
    <message>
        <source>Translate to:</source>
        <translation>Tradu în:</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>Translation:</source>
        <translation>Traducere:</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Tradu</translation>
    </message>
    <message>
        <source>Automatically translate sent texts in conference</source>
        <translation>Tradu automat textele trimise în conferință</translation>
    </message>
    <message>
        <source>Display Translation Controls in Main Screen</source>
        <translation>Afișează comenzile de traducere în ecranul principal</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexiune</translation>
    </message>
    <message>
        <source>http://host:port (empty: the address of the language data)</source>
        <translation>http://gazdă:port (gol: adresa datelor de limbă)</translation>
    </message>
    <message>
        <source>Conference server:</source>
        <translation>Server de conferință:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Site web:</translation>
    </message>
    <message>
        <source>Text encoding:</source>
        <translation>Codificarea textului:</translation>
    </message>
    <message>
        <source>Used from the next start, unless the command line names a server (/server:) or a web site (/web:). Choose UTF-8 only when the server and every client read it.</source>
        <translation>Se folosește de la următoarea pornire, dacă linia de comandă nu numește un server (/server:) sau un site web (/web:). Alegeți UTF-8 doar când serverul și toți clienții îl citesc.</translation>
    </message>
</context>
<context>
    <name>TfmWBTools</name>
    <message>
        <source>Tools</source>
        <translation>Unelte</translation>
    </message>
    <message>
        <source>Cursor Tool</source>
        <translation>Unealta cursor</translation>
    </message>
    <message>
        <source>Pen Tool</source>
        <translation>Unealta creion</translation>
    </message>
    <message>
        <source>Line Tool</source>
        <translation>Unealta linie</translation>
    </message>
    <message>
        <source>Filled Rectangle Tool</source>
        <translation>Unealta dreptunghi plin</translation>
    </message>
    <message>
        <source>Disc Tool</source>
        <translation>Unealta disc</translation>
    </message>
    <message>
        <source>Type Tool</source>
        <translation>Unealta text</translation>
    </message>
    <message>
        <source>Picture/Snapshot</source>
        <translation>Imagine/Captură</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fișier</translation>
    </message>
    <message>
        <source>Clear Objects Tool</source>
        <translation>Șterge obiectele</translation>
    </message>
    <message>
        <source>Clear/Delete</source>
        <translation>Golește/Șterge</translation>
    </message>
    <message>
        <source>Pen Color Selection</source>
        <translation>Alegerea culorii creionului</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Creion</translation>
    </message>
    <message>
        <source>Canvas Color Selection</source>
        <translation>Alegerea culorii fundalului</translation>
    </message>
    <message>
        <source>Paint Canvas</source>
        <translation>Fundal</translation>
    </message>
    <message>
        <source>Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</source>
        <translation>Fișiere imagine (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)</translation>
    </message>
</context>
</TS>
