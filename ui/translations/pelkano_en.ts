<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja">
<context>
    <name>pelkano::ConditionEditor</name>
    <message>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>フォルダ名</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>フルパス</source>
        <translation>Full path</translation>
    </message>
    <message>
        <source>拡張子</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>バイト</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>～</source>
        <translation>to</translation>
    </message>
    <message>
        <source>作成日時</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>年</source>
        <translation>y</translation>
    </message>
    <message>
        <source>月</source>
        <translation>m</translation>
    </message>
    <message>
        <source>日～</source>
        <translation>d to</translation>
    </message>
    <message>
        <source>日</source>
        <translation>d</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>画像サイズ（横幅）</source>
        <translation>Image width</translation>
    </message>
    <message>
        <source>ドット以上</source>
        <translation>px or more</translation>
    </message>
    <message>
        <source>ドット以下</source>
        <translation>px or less</translation>
    </message>
    <message>
        <source>画像サイズ（高さ）</source>
        <translation>Image height</translation>
    </message>
    <message>
        <source>ダイジェスト</source>
        <translation>Digest</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>...</translation>
    </message>
    <message>
        <source>先頭CRCのみ比較</source>
        <translation>First CRC only</translation>
    </message>
    <message>
        <source>サムネイルを比較</source>
        <translation>Compare thumbnails</translation>
    </message>
    <message>
        <source>現在の条件を変更</source>
        <translation>Change this rule</translation>
    </message>
    <message>
        <source>新規条件として追加</source>
        <translation>Add as new rule</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>拡張条件設定</source>
        <translation>Rule conditions</translation>
    </message>
    <message>
        <source>ダイジェストファイルの指定</source>
        <translation>Choose a digest file</translation>
    </message>
    <message>
        <source>ダイジェスト (*.dgt)</source>
        <translation>Digests (*.dgt)</translation>
    </message>
    <message>
        <source>全てのﾌｧｲﾙ (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>ダイジェストに記録するフォルダの指定</source>
        <translation>Choose the folder to record in the digest</translation>
    </message>
    <message>
        <source>ダイジェストファイルはまだありません。
%1

今すぐフォルダの中のファイルを記録しますか？
(記録しないときは、最初の抽出で作られます)</source>
        <translation>The digest file does not exist yet.
%1

Record the files in a folder into it now?
(If not, the first run that gathers files makes it.)</translation>
    </message>
    <message>
        <source>撮影日時</source>
        <translation>Taken</translation>
    </message>
</context>
<context>
    <name>pelkano::DestinationPanel</name>
    <message>
        <source>撮影日ごとのフォルダ: {YYYY} 年, {YY} 年の下2桁, {MM} 月, {DD} 日 と文字 (例: {YYYY}/{YYYY}-{MM}-{DD})。撮影日時のないファイルは更新日時で分けます。空欄なら日付で分けません。</source>
        <translation>Folders by the day each file was taken: {YYYY} year, {YY} its last two digits, {MM} month, {DD} day, and text (for example {YYYY}/{YYYY}-{MM}-{DD}). A file that records no capture date goes by its last-write day. Empty: no date folders.</translation>
    </message>
    <message>
        <source>(日付フォルダを使用)</source>
        <translation>(date folders)</translation>
    </message>
    <message>
        <source>✕ 「/」で始めることはできません</source>
        <translation>✕ must not start with &quot;/&quot;</translation>
    </message>
    <message>
        <source>✕ 「.」「..」のフォルダは使えません</source>
        <translation>✕ no folder may be &quot;.&quot; or &quot;..&quot;</translation>
    </message>
    <message>
        <source>✕ 空のフォルダ名があります</source>
        <translation>✕ a folder name is empty</translation>
    </message>
    <message>
        <source>✕ 使えるのは {YYYY} {YY} {MM} {DD}</source>
        <translation>✕ tokens are {YYYY} {YY} {MM} {DD}</translation>
    </message>
    <message>
        <source>✕ 改行は使えません</source>
        <translation>✕ no line breaks</translation>
    </message>
    <message>
        <source>✕ 長すぎます</source>
        <translation>✕ too long</translation>
    </message>
    <message>
        <source>(空欄 = 日付で分けない)</source>
        <translation>(empty = no date folders)</translation>
    </message>
    <message>
        <source>使える記号: {YYYY} 年, {YY} 年の下2桁, {MM} 月, {DD} 日, {hh} 時, {mm} 分, {ss} 秒 (撮影日時、なければ更新日時), {name} 元のファイル名 (拡張子を除く)。例: {YYYY}{MM}{DD}-{hh}{mm}{ss}_</source>
        <translation>Tokens: {YYYY} year, {YY} its last two digits, {MM} month, {DD} day, {hh} hour, {mm} minute, {ss} second (when the file was taken, else last written), {name} the file&apos;s own name (without its extension). For example {YYYY}{MM}{DD}-{hh}{mm}{ss}_</translation>
    </message>
    <message>
        <source>(元のファイル名のまま)</source>
        <translation>(names kept as they are)</translation>
    </message>
</context>
<context>
    <name>pelkano::DigestFilling</name>
    <message>
        <source>ダイジェストの記録</source>
        <translation>Recording a digest</translation>
    </message>
    <message>
        <source>記録中 %1</source>
        <translation>Recording %1</translation>
    </message>
</context>
<context>
    <name>pelkano::ErrorReason</name>
    <message>
        <source>ディスクの空き容量が足りません</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>ディスクの使用量の上限に達しました</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>この操作は許可されていません</source>
        <translation>operation not permitted</translation>
    </message>
    <message>
        <source>ファイルまたはフォルダがありません</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>名前が長すぎます</source>
        <translation>the name is too long</translation>
    </message>
    <message>
        <source>同じ名前のファイルがすでにあります</source>
        <translation>a file of that name already exists</translation>
    </message>
    <message>
        <source>別のファイルシステムへは移動できません</source>
        <translation>cannot move to another file system</translation>
    </message>
    <message>
        <source>入出力エラーが起きました</source>
        <translation>input/output error</translation>
    </message>
</context>
<context>
    <name>pelkano::FolderListPane</name>
    <message>
        <source>%1
    (一覧は %2 個までです)</source>
        <translation>%1
    (the list holds at most %2 folders)</translation>
    </message>
    <message>
        <source>%1
    (パスが長すぎるか、改行を含んでいます)</source>
        <translation>%1
    (the path is too long or holds a line break)</translation>
    </message>
</context>
<context>
    <name>pelkano::MainWindow</name>
    <message>
        <source>抽出対象フォルダの設定</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>抽出完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>設定ファイルを保存できませんでした。
%1/%2
(%3)</source>
        <translation>The settings file could not be saved.
%1/%2
(%3)</translation>
    </message>
    <message>
        <source>次のフォルダは追加できませんでした。</source>
        <translation>These folders could not be added.</translation>
    </message>
    <message>
        <source>抽出先フォルダ</source>
        <translation>Destination folder</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>...</translation>
    </message>
    <message>
        <source>フォルダ分割</source>
        <translation>Split every</translation>
    </message>
    <message>
        <source>(ゼロ = 分割しない)</source>
        <translation>(0 = no split)</translation>
    </message>
    <message>
        <source>ファイル名を連番化する</source>
        <translation>Sequential file names</translation>
    </message>
    <message>
        <source>接頭語</source>
        <translation>Prefix</translation>
    </message>
    <message>
        <source>接尾語</source>
        <translation>Suffix</translation>
    </message>
    <message>
        <source>桁数</source>
        <translation>Digits</translation>
    </message>
    <message>
        <source>初期値</source>
        <translation>Counter</translation>
    </message>
    <message>
        <source>作成日付で選択</source>
        <translation>Select by creation date</translation>
    </message>
    <message>
        <source>年</source>
        <translation>/</translation>
    </message>
    <message>
        <source>月</source>
        <translation>/</translation>
    </message>
    <message>
        <source>日から</source>
        <translation>(from)</translation>
    </message>
    <message>
        <source>日まで</source>
        <translation>(before)</translation>
    </message>
    <message>
        <source>抽出対象ファイルの拡張子</source>
        <translation>Extensions of the files to gather</translation>
    </message>
    <message>
        <source>検索対象フォルダ</source>
        <translation>Folders to search</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>↑上</source>
        <translation>↑</translation>
    </message>
    <message>
        <source>↓下</source>
        <translation>↓</translation>
    </message>
    <message>
        <source>ログを保存する</source>
        <translation>Save a log</translation>
    </message>
    <message>
        <source>空になったフォルダを削除する</source>
        <translation>Delete folders left empty</translation>
    </message>
    <message>
        <source>移動</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>複製</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>複製+削除</source>
        <translation>Copy+delete</translation>
    </message>
    <message>
        <source>拡張設定</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>抽出開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>変更</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>新規登録</source>
        <translation>New rule</translation>
    </message>
    <message>
        <source>抽出先変更</source>
        <translation>Destination</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます (設定ファイルは %1 MiB まで)</source>
        <translation>the file is too large (a settings file holds at most %1 MiB)</translation>
    </message>
    <message>
        <source>設定ファイルを読み込めませんでした。
%1
(%2)

このファイルは上書きしません。終了しても設定は保存されません。</source>
        <translation>The settings file could not be read.
%1
(%2)

This file will not be overwritten. The settings will not be saved when you quit.</translation>
    </message>
    <message>
        <source>この設定の抽出は、別のウィンドウか pelkano-run で実行中です。
%1

終わってから、もう一度抽出開始を押してください。</source>
        <translation>A run of these settings is already going in another window or in pelkano-run.
%1

When it has ended, press Start again.</translation>
    </message>
    <message>
        <source>試行...</source>
        <translation>Preview...</translation>
    </message>
    <message>
        <source>元に戻すための記録を作れないため、抽出しませんでした。
%1
(%2)</source>
        <translation>Nothing was gathered: the journal that lets a run be undone cannot be kept.
%1
(%2)</translation>
    </message>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>この設定の抽出は、別のウィンドウか pelkano-run で実行中です。
%1

終わってから、もう一度元に戻してください。</source>
        <translation>A run of these settings is going in another window or in pelkano-run.
%1

Undo again once it has ended.</translation>
    </message>
    <message>
        <source>直前の抽出の記録を読み込めないため、元に戻せません。</source>
        <translation>The last run cannot be undone: its journal cannot be read.</translation>
    </message>
    <message>
        <source>この設定の抽出は、すべて元に戻してあります。</source>
        <translation>Every run of these settings has been undone already.</translation>
    </message>
    <message>
        <source>この設定で元に戻せる抽出はありません。</source>
        <translation>There is no run of these settings to undo.</translation>
    </message>
    <message>
        <source>記録に書き込めないため、元に戻せませんでした。
(%1)</source>
        <translation>Nothing was undone: the journal cannot be written.
(%1)</translation>
    </message>
    <message>
        <source>元に戻しています</source>
        <translation>Undoing</translation>
    </message>
    <message>
        <source>日付フォルダの指定が使えないため、何もしませんでした。
%1</source>
        <translation>The date folder pattern cannot be used, so nothing was done.
%1</translation>
    </message>
    <message>
        <source>日付フォルダ</source>
        <translation>Date folders</translation>
    </message>
    <message>
        <source>右クリックまたは Ctrl+P で「試行...」: 何も変えずに、抽出で行う操作を一覧で確かめます</source>
        <translation>Right-click or Ctrl+P for “Preview...”: see what a run would do, changing nothing</translation>
    </message>
    <message>
        <source>カード挿入時に自動で抽出</source>
        <translation>Run when a card is inserted</translation>
    </message>
    <message>
        <source>複製を読み戻して検証</source>
        <translation>Verify copies</translation>
    </message>
    <message>
        <source>複製したファイルをメモリではなくディスクから読み戻し、元から読んだ内容と照合します。合わない複製は消して失敗とし、元のファイルは残します</source>
        <translation>Read every copy back from the disk, not from memory, and compare it with what was read from the source. A copy that differs is removed and fails; its source stays</translation>
    </message>
    <message>
        <source>RAW+JPEG・関連ファイルをまとめる</source>
        <translation>Keep companions together</translation>
    </message>
    <message>
        <source>同じ名前の RAW と JPEG、Live Photo の写真と動画、サイドカー (xmp など) を一枚の写真として同じ番号・同じフォルダへ抽出します</source>
        <translation>Extracts a RAW and its JPEG, a Live Photo&apos;s picture and film, and their sidecars (xmp and the like), which share a name, as one photo: one number, one folder</translation>
    </message>
</context>
<context>
    <name>pelkano::PlanModel</name>
    <message>
        <source>移動</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>複製</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>複製後削除</source>
        <translation>Copy, delete</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>ごみ箱へ</source>
        <translation>To trash</translation>
    </message>
    <message>
        <source>フォルダ削除</source>
        <translation>Remove folder</translation>
    </message>
    <message>
        <source>残す</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>失敗</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>元の場所</source>
        <translation>From</translation>
    </message>
    <message>
        <source>行き先</source>
        <translation>To</translation>
    </message>
    <message>
        <source> (撮影日時なし: 更新日で)</source>
        <translation> (no capture date: by its last-write day)</translation>
    </message>
    <message>
        <source>残す (チェックなし)</source>
        <translation>Leave (unticked)</translation>
    </message>
</context>
<context>
    <name>pelkano::PreviewWindow</name>
    <message>
        <source>試行</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>抽出で行う操作の一覧です。試行では、ファイルもフォルダも設定も変わっていません。チェックを外したファイルは、実行で残します。</source>
        <translation>What a run would do. The preview changed nothing: no file, no folder, no setting. Files you untick are left where they are by the run.</translation>
    </message>
    <message>
        <source>表で表示</source>
        <translation>Show as table</translation>
    </message>
    <message>
        <source>縮小画像の一覧と表を切り替えます (Ctrl+T)</source>
        <translation>Switch between the thumbnails and the table (Ctrl+T)</translation>
    </message>
    <message>
        <source>チェックしたファイルで抽出を始めます (Ctrl+Return)</source>
        <translation>Start the run with the ticked files (Ctrl+Return)</translation>
    </message>
</context>
<context>
    <name>pelkano::ProgressWindow</name>
    <message>
        <source>中断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>抽出経過</source>
        <translation>Progress</translation>
    </message>
</context>
<context>
    <name>pelkano::Rules</name>
    <message>
        <source>%1以上 %2以下</source>
        <translation>min %1 max %2</translation>
    </message>
    <message>
        <source>%1以上</source>
        <translation>min %1</translation>
    </message>
    <message>
        <source>%1以下</source>
        <translation>max %1</translation>
    </message>
    <message>
        <source>%1年%2月%3日から</source>
        <translation>from %1/%2/%3</translation>
    </message>
    <message>
        <source>%1年%2月%3日まで</source>
        <translation>until %1/%2/%3</translation>
    </message>
    <message>
        <source>抽出-%1</source>
        <translation>To %1</translation>
    </message>
    <message>
        <source>画像 幅 %1以上 %2以下</source>
        <translation>width min %1 max %2</translation>
    </message>
    <message>
        <source>画像 高さ %1以上 %2以下</source>
        <translation>height min %1 max %2</translation>
    </message>
    <message>
        <source>削除(即消し)</source>
        <translation>Delete (at once)</translation>
    </message>
    <message>
        <source>削除(ゴミ箱)</source>
        <translation>Delete (to trash)</translation>
    </message>
    <message>
        <source>無視</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>フォルダ名</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>パス名</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>拡張子</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>ファイルサイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>作成日時</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>画像-幅</source>
        <translation>Img. width</translation>
    </message>
    <message>
        <source>画像-高さ</source>
        <translation>Img. height</translation>
    </message>
    <message>
        <source>ダイジェスト</source>
        <translation>Digest</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>ゴミ箱</source>
        <translation>Trash</translation>
    </message>
    <message>
        <source>(先頭CRC)</source>
        <translation>(first CRC)</translation>
    </message>
    <message>
        <source>(サムネイル)</source>
        <translation>(thumbnail)</translation>
    </message>
    <message>
        <source>撮影日時</source>
        <translation>Taken</translation>
    </message>
</context>
<context>
    <name>pelkano::RunBridge</name>
    <message>
        <source>ディスクから読み戻した複製が、元から読んだ内容と違います。複製は消し、元のファイルは残しました</source>
        <translation>The copy read back from the disk differs from what was read from the source. The copy was removed and the source kept</translation>
    </message>
    <message>
        <source>移動</source>
        <translation>move</translation>
    </message>
    <message>
        <source>複製</source>
        <translation>copy</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>delete</translation>
    </message>
    <message>
        <source>ごみ箱へ移動</source>
        <translation>move to the trash</translation>
    </message>
    <message>
        <source>抽出先フォルダがありません</source>
        <translation>no destination folder</translation>
    </message>
    <message>
        <source>複製の書き込み (元のファイルは残っています)</source>
        <translation>write the copy (the original is kept)</translation>
    </message>
    <message>
        <source>複製後の元ファイルの削除</source>
        <translation>delete the original after copying</translation>
    </message>
    <message>
        <source>フォルダを開けません</source>
        <translation>cannot open the folder</translation>
    </message>
    <message>
        <source>フォルダを最後まで読めません</source>
        <translation>cannot read the folder to the end</translation>
    </message>
    <message>
        <source>抽出中 %1</source>
        <translation>Searching %1</translation>
    </message>
    <message numerus="yes">
        <source>%n 件のファイル操作に失敗しました。失敗したファイルは元の場所に残っています。
</source>
        <translation>
            <numerusform>%n file operation failed. The file stays where it was.
</numerusform>
            <numerusform>%n file operations failed. The files stay where they were.
</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のフォルダを検索できませんでした。
</source>
        <translation>
            <numerusform>%n folder could not be searched.
</numerusform>
            <numerusform>%n folders could not be searched.
</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>

ほか %n 件</source>
        <translation>
            <numerusform>

and %n more</numerusform>
            <numerusform>

and %n more</numerusform>
        </translation>
    </message>
    <message>
        <source>名前を付けられません</source>
        <translation>no name could be made</translation>
    </message>
    <message>
        <source>フォルダの作成</source>
        <translation>make the folder</translation>
    </message>
    <message>
        <source>複製中に元ファイルが変わりました (元のファイルは残っています)</source>
        <translation>the original changed while it was copied (it is kept)</translation>
    </message>
    <message>
        <source>読み込み</source>
        <translation>read</translation>
    </message>
    <message>
        <source>ダイジェストファイル</source>
        <translation>digest file</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のダイジェストファイルを使えませんでした。
</source>
        <translation>
            <numerusform>%n digest file could not be used.
</numerusform>
            <numerusform>%n digest files could not be used.
</numerusform>
        </translation>
    </message>
    <message>
        <source>ダイジェスト条件にファイルが指定されていません (条件の %1 行目)</source>
        <translation>a digest condition names no file (rule line %1)</translation>
    </message>
    <message>
        <source>読み込めません</source>
        <translation>cannot be read</translation>
    </message>
    <message>
        <source>バージョン %1 のダイジェストファイルです。このプログラムでは読めません</source>
        <translation>a digest of version %1, which this program cannot read</translation>
    </message>
    <message>
        <source>ダイジェストファイルではありません</source>
        <translation>not a digest file</translation>
    </message>
    <message>
        <source>書き込めません (抽出したファイルは記録されていません)</source>
        <translation>could not be written (files placed are not recorded)</translation>
    </message>
    <message>
        <source>読み込めないため、抽出しましたが記録していません</source>
        <translation>could not be read, so it was placed but not recorded</translation>
    </message>
    <message>
        <source>書き込めません</source>
        <translation>cannot be written</translation>
    </message>
    <message>
        <source>日付フォルダの指定が使えません</source>
        <translation>the date folder pattern cannot be used</translation>
    </message>
    <message>
        <source>中断された抽出 %1 の続きを行いました。</source>
        <translation>Continued the interrupted run %1.</translation>
    </message>
    <message numerus="yes">
        <source>%n 件の複製を完了させました。</source>
        <translation>
            <numerusform>Completed %n copy it had made.</numerusform>
            <numerusform>Completed %n copies it had made.</numerusform>
        </translation>
    </message>
    <message>
        <source>抽出先 %1 の連番を %2 に戻しました。</source>
        <translation>Restored the counter of destination %1 to %2.</translation>
    </message>
    <message numerus="yes">
        <source>%n 件は、その後変更されていたため、そのままにしました。</source>
        <translation>
            <numerusform>Left %n operation as it was, since something changed after it.</numerusform>
            <numerusform>Left %n operations as they were, since something changed after them.</numerusform>
        </translation>
    </message>
    <message>
        <source>複製モードが変わっていたため、その複製はそのままにしました。</source>
        <translation>The copy mode has changed since, so its copies stay as they are.</translation>
    </message>
    <message>
        <source>抽出先 %1 のフォルダが変わっていたため、その分はそのままにしました。</source>
        <translation>The folder of destination %1 has changed since, so what went there stays as it is.</translation>
    </message>
</context>
<context>
    <name>pelkano::Startup</name>
    <message>
        <source>設定フォルダに書き込めないため、終了時に設定を保存できません。</source>
        <translation>The settings folder cannot be written, so the settings cannot be saved at the end.</translation>
    </message>
</context>
<context>
    <name>pelkano::TileView</name>
    <message numerus="yes">
        <source>%n 件</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pelkano::UndoSession</name>
    <message>
        <source>すぐに削除したファイルは元に戻せません</source>
        <translation>a file deleted at once cannot come back</translation>
    </message>
    <message>
        <source>抽出の後で変更されているため、そのままにしました</source>
        <translation>changed since the run, so it stays</translation>
    </message>
    <message>
        <source>元の場所に別のファイルがあるため、そのままにしました</source>
        <translation>another file has its original path, so it stays</translation>
    </message>
    <message>
        <source>元の場所 %1 に別のファイルがあるため、そのままにしました</source>
        <translation>another file has its original path %1, so it stays</translation>
    </message>
    <message>
        <source>元のフォルダがなくなっているため、そのままにしました</source>
        <translation>the folder it came from is gone, so it stays</translation>
    </message>
    <message>
        <source>抽出で作ったフォルダに別のファイルがあるため、フォルダは残しました</source>
        <translation>a folder the run made holds other files now, so the folder stays</translation>
    </message>
    <message>
        <source>抽出で置いた場所にありません</source>
        <translation>no longer where the run put it</translation>
    </message>
    <message>
        <source>ごみ箱の中にありません</source>
        <translation>no longer in the trash</translation>
    </message>
    <message>
        <source>%1 を移動している途中で抽出が止まりました。ここにあるファイルがそれだとは確かめられません</source>
        <translation>the run stopped while moving %1 here; this file cannot be proven to be that one</translation>
    </message>
    <message>
        <source>%1 へ移動している途中で抽出が止まり、そこにありません</source>
        <translation>the run stopped while moving it to %1, and it is not there</translation>
    </message>
    <message>
        <source>%1 の書きかけの複製のため、そのままにしました</source>
        <translation>an unfinished copy of %1, so it stays</translation>
    </message>
    <message>
        <source>元のファイル %1 がないか変更されているため、複製は残しました</source>
        <translation>its original %1 is gone or changed, so the copy stays</translation>
    </message>
    <message>
        <source>抽出が止まったときにごみ箱へ移していたファイルです。ごみ箱の中に見つかりません</source>
        <translation>it was going to the trash when the run stopped, and cannot be found there</translation>
    </message>
    <message>
        <source>ごみ箱へ移しましたが、ごみ箱の中の場所がわかりません</source>
        <translation>it went to the trash, but the trash did not say where</translation>
    </message>
    <message>
        <source>抽出で削除したフォルダを作り直せません。同じ名前のものがあります</source>
        <translation>a folder the run removed cannot be made again: something else has its name</translation>
    </message>
    <message>
        <source>上のフォルダがなくなっています</source>
        <translation>the folder above it is gone</translation>
    </message>
    <message>
        <source>元の場所へ戻す複製をディスクに書き込めませんでした。ファイルはそのままです</source>
        <translation>the copy back could not be written to disk; the file stays</translation>
    </message>
    <message>
        <source>元の場所へ複製している間に変更されたため、そのままにしました</source>
        <translation>changed while it was copied back, so it stays</translation>
    </message>
    <message>
        <source>元の場所へ戻しましたが、抽出先の複製を削除できませんでした</source>
        <translation>copied back, but the copy in the destination could not be removed</translation>
    </message>
    <message>
        <source>抽出先がもうありません</source>
        <translation>the destination no longer exists</translation>
    </message>
    <message>
        <source>抽出が終わりを記録せずに止まり、その後で変わっています</source>
        <translation>the run stopped before it recorded its end, and the counter moved since</translation>
    </message>
    <message>
        <source>抽出の後で抽出先のフォルダが変わっています</source>
        <translation>the destination folder changed since the run</translation>
    </message>
    <message>
        <source>後の抽出で変わっています (この抽出の終わりには %1)</source>
        <translation>a later run moved it (this run ended at %1)</translation>
    </message>
    <message>
        <source>%1 に始めた抽出を元に戻しますか?</source>
        <translation>Undo the run started at %1?</translation>
    </message>
    <message numerus="yes">
        <source>移動した %n 個のファイルを元の場所へ戻します</source>
        <translation>
            <numerusform>%n moved file goes back where it came from</numerusform>
            <numerusform>%n moved files go back where they came from</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>複製後に削除した %n 個のファイルを元の場所へ戻します</source>
        <translation>
            <numerusform>%n file copied then deleted goes back where it came from</numerusform>
            <numerusform>%n files copied then deleted go back where they came from</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルの複製を抽出先から削除します</source>
        <translation>
            <numerusform>the copy of %n file is removed from the destination</numerusform>
            <numerusform>the copies of %n files are removed from the destination</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ごみ箱へ移した %n 個のファイルを元の場所へ戻します</source>
        <translation>
            <numerusform>%n trashed file comes back from the trash</numerusform>
            <numerusform>%n trashed files come back from the trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>削除した %n 個のフォルダを作り直します</source>
        <translation>
            <numerusform>%n removed folder is made again</numerusform>
            <numerusform>%n removed folders are made again</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>作った %n 個のフォルダを、空に戻れば削除します</source>
        <translation>
            <numerusform>%n folder the run made is removed when empty again</numerusform>
            <numerusform>%n folders the run made are removed when empty again</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>抽出が止まったときの %n 件の操作は、ディスクを見て戻すかどうかを決めます</source>
        <translation>
            <numerusform>%n operation under way when the run stopped is checked on disk</numerusform>
            <numerusform>%n operations under way when the run stopped are checked on disk</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>すぐに削除した %n 個のファイルは戻せません</source>
        <translation>
            <numerusform>%n file deleted at once cannot come back</numerusform>
            <numerusform>%n files deleted at once cannot come back</numerusform>
        </translation>
    </message>
    <message>
        <source>この抽出はファイルを何も変えていません</source>
        <translation>this run changed no file</translation>
    </message>
    <message>
        <source>抽出先のカウンタも抽出前の値に戻します。抽出の後で変更されたファイルや、元の場所に別のファイルがあるものはそのままにします。</source>
        <translation>The counters go back to where the run found them. A file changed since the run, or whose original path is taken, stays where it is.</translation>
    </message>
    <message>
        <source>元に戻す処理を中断しました。もう一度 Ctrl+Z を押すと、残りを元に戻します。</source>
        <translation>The undo was stopped. Press Ctrl+Z again to undo the rest.</translation>
    </message>
    <message>
        <source>%1 に始めた抽出を元に戻しました。</source>
        <translation>The run started at %1 is undone.</translation>
    </message>
    <message>
        <source>元の場所へ戻したファイル: %1</source>
        <translation>Files put back: %1</translation>
    </message>
    <message>
        <source>削除した複製: %1</source>
        <translation>Copies removed: %1</translation>
    </message>
    <message>
        <source>ごみ箱から戻したファイル: %1</source>
        <translation>Files back from the trash: %1</translation>
    </message>
    <message>
        <source>作り直したフォルダ: %1</source>
        <translation>Folders made again: %1</translation>
    </message>
    <message>
        <source>削除したフォルダ: %1</source>
        <translation>Folders removed: %1</translation>
    </message>
    <message>
        <source>前回の中断までに戻してあったもの: %1</source>
        <translation>Put back by the undo stopped before: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n 件は元に戻せませんでした。</source>
        <translation>
            <numerusform>%n change could not be undone.</numerusform>
            <numerusform>%n changes could not be undone.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ほか %n 件</source>
        <translation>
            <numerusform>and %n more</numerusform>
            <numerusform>and %n more</numerusform>
        </translation>
    </message>
    <message>
        <source>抽出先 %1 のカウンタを %2 に戻しました。</source>
        <translation>The counter of destination %1 is back at %2.</translation>
    </message>
    <message>
        <source>抽出先 %1 のカウンタは %2 のままです (%3)。</source>
        <translation>The counter of destination %1 stays at %2 (%3).</translation>
    </message>
    <message>
        <source>元に戻したことを記録に書き込めませんでした (%1)。</source>
        <translation>The journal could not record that the run is undone (%1).</translation>
    </message>
</context>
</TS>
