<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Copy</name>
    <message>
        <source>the row with key %2 in %1</source>
        <translation>%1 中键为 %2 的行</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot write to %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not a notebook file: it holds the virtual table %2, which no notebook has.</source>
        <translation>%1 不是记事本文件：它含有虚拟表 %2，记事本里没有这种对象。</translation>
    </message>
    <message>
        <source>%1 is not a notebook file: it holds the view %2, which no notebook has.</source>
        <translation>%1 不是记事本文件：它含有视图 %2，记事本里没有这种对象。</translation>
    </message>
    <message>
        <source>%1 is not a notebook file: it holds the trigger %2, which no notebook has.</source>
        <translation>%1 不是记事本文件：它含有触发器 %2，记事本里没有这种对象。</translation>
    </message>
    <message>
        <source>%1 is not a notebook file: it lacks the table %2.</source>
        <translation>%1 不是记事本文件：缺少表 %2。</translation>
    </message>
    <message>
        <source>a row of %1 has a key %2 that is not an integer.</source>
        <translation>%1 中有一行的键 %2 不是整数。</translation>
    </message>
    <message>
        <source>%1 already holds rows (%2); a notebook is copied into an empty one only.</source>
        <translation>%1 已有数据（%2），只能复制到空的记事本。</translation>
    </message>
    <message>
        <source>cannot write %1 to %2: %3</source>
        <translation>无法把%1写入 %2：%3</translation>
    </message>
    <message>
        <source>cannot connect to the database server: %1</source>
        <translation>无法连接数据库服务器：%1</translation>
    </message>
    <message>
        <source>database %1 is not a notebook: it lacks the tables %2.</source>
        <translation>数据库 %1 不是记事本：缺少表 %2。</translation>
    </message>
    <message>
        <source>database %1 lacks the tables %2; create a notebook&apos;s tables there with tandemry-newdb first.</source>
        <translation>数据库 %1 缺少表 %2；请先用 tandemry-newdb 建立记事本的表。</translation>
    </message>
    <message>
        <source>database %1 already holds rows (%2); a notebook is copied into an empty one only.</source>
        <translation>数据库 %1 已有数据（%2），只能复制到空的记事本。</translation>
    </message>
    <message>
        <source>%1 holds a NUL character (U+0000), which the database server cannot store.</source>
        <translation>%1 含有空字符（U+0000），数据库服务器无法保存。</translation>
    </message>
    <message>
        <source>%1 holds bytes that are not UTF-8, which the database server cannot store.</source>
        <translation>%1 含有不是 UTF-8 的字节，数据库服务器无法保存。</translation>
    </message>
    <message>
        <source>the database server cannot store %1: %2</source>
        <translation>数据库服务器无法保存%1：%2</translation>
    </message>
    <message>
        <source>the database server cannot store the rows of %1: %2</source>
        <translation>数据库服务器无法保存 %1 的数据：%2</translation>
    </message>
    <message>
        <source>cannot create %1: %2</source>
        <translation>无法建立 %1：%2</translation>
    </message>
    <message>
        <source>tandemry-copy: the connection string holds a password; keep it in ~/.pgpass or a service file instead. Nothing was changed.
</source>
        <translation>tandemry-copy：连接字符串里含有密码；请把密码放在 ~/.pgpass 或服务文件中。没有做任何改动。
</translation>
    </message>
    <message>
        <source>Rows copied: %1 (%2).
</source>
        <translation>已复制 %1 行（%2）。
</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the tables&apos; counts</comment>
        <translation>，</translation>
    </message>
    <message>
        <source>tandemry-copy: %1
Nothing was changed.
</source>
        <translation>tandemry-copy：%1
没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-copy: the database server reported an error: %1
Nothing was changed.
</source>
        <translation>tandemry-copy：数据库服务器报告错误：%1
没有做任何改动。
</translation>
    </message>
    <message>
        <source>Usage: tandemry-copy SOURCE TARGET
Copies every row of the notebook SOURCE, with its key, into the notebook
TARGET. Each of SOURCE and TARGET is a notebook file or a PostgreSQL
connection string (postgresql://..., postgres://... or key/value pairs
such as &quot;service=team&quot;, read as libpq reads them; the password goes in
~/.pgpass or a service file, never on the command line).
TARGET must hold no rows; a TARGET file that does not exist is created
as tandemry-newdb creates one.
The copy is one transaction on TARGET: all of it is copied, or nothing
changes.
</source>
        <translation>用法：tandemry-copy 源 目标
把记事本“源”的每一行连同其键复制到记事本“目标”。
源和目标各是一个记事本文件，或一个 PostgreSQL 连接字符串
（postgresql://...、postgres://...，或 &quot;service=team&quot; 这样的键值对，按 libpq
的规则读取；密码放在 ~/.pgpass 或服务文件中，不能写在命令行上）。
目标必须没有数据；不存在的目标文件会像 tandemry-newdb 那样新建。
复制在目标上是一个事务：要么全部复制，要么什么也不改。
</translation>
    </message>
    <message>
        <source>Database %1 is a notebook with members, and role %2 sees only its own rows there: the copy holds those rows and the parameters. The role that owns the tables sees every member&apos;s rows.
</source>
        <translation>数据库 %1 是有成员的记事本，角色 %2 在其中只能看到自己的行：副本只含这些行和参数。拥有这些表的角色才能看到所有成员的行。
</translation>
    </message>
    <message>
        <source>Database %1 is a notebook with members, and role %2 sees every member&apos;s rows there: the copy holds all of them.
</source>
        <translation>数据库 %1 是有成员的记事本，角色 %2 能看到其中所有成员的行：副本含有全部的行。
</translation>
    </message>
    <message>
        <source>database %1 is a notebook with members, and role %2 sees only its own rows there; only the role that owns the tables copies into it.</source>
        <translation>数据库 %1 是有成员的记事本，角色 %2 在其中只能看到自己的行；只有拥有这些表的角色才能复制到其中。</translation>
    </message>
    <message>
        <source>The copied rows belong to role %1; tandemry-newdb --assign hands each Tandemry user over to a member.
</source>
        <translation>复制来的行都属于角色 %1；请用 tandemry-newdb --assign 把每个 Tandemry 用户交给一位成员。
</translation>
    </message>
</context>
<context>
    <name>NewDb</name>
    <message>
        <source>tandemry-newdb: the connection string holds a password; keep it in ~/.pgpass or a service file instead. Nothing was changed.
</source>
        <translation>tandemry-newdb：连接字符串里含有密码；请把密码放在 ~/.pgpass 或服务文件中。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: database %1 has the encoding %2; a notebook needs a database created with ENCODING &apos;UTF8&apos;. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 的编码是 %2；记事本需要用 ENCODING &apos;UTF8&apos; 建立的数据库。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: database %1 already holds %2; nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中已有 %2；没有做任何改动。
</translation>
    </message>
    <message>
        <source>Created the tables in database %1 on %2
</source>
        <translation>已在 %2 上的数据库 %1 中建立记事本的表
</translation>
    </message>
    <message>
        <source>tandemry-newdb: cannot create the tables: %1
Nothing was changed.
</source>
        <translation>tandemry-newdb：无法建立表：%1
没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: %1 already exists; nothing was changed.
</source>
        <translation>tandemry-newdb：%1 已经存在；没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: cannot create %1: %2
</source>
        <translation>tandemry-newdb：无法建立 %1：%2
</translation>
    </message>
    <message>
        <source>tandemry-newdb: cannot create the tables in %1: %2
</source>
        <translation>tandemry-newdb：无法在 %1 中建立表：%2
</translation>
    </message>
    <message>
        <source>Created %1
</source>
        <translation>已建立 %1
</translation>
    </message>
    <message>
        <source>tandemry-newdb: there is no role %1, and role %2 may not create it; have an administrator create it first (CREATE ROLE %1 NOLOGIN). Nothing was changed.
</source>
        <translation>tandemry-newdb：没有角色 %1，角色 %2 也无权建立它；请先由管理员建立（CREATE ROLE %1 NOLOGIN）。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: role %1 has the rights of role %2, which owns the tables and sees every row; the members&apos; group must be a role of its own. Nothing was changed.
</source>
        <translation>tandemry-newdb：角色 %1 拥有角色 %2 的权限，而 %2 拥有这些表、能看到所有的行；成员组必须是一个独立的角色。没有做任何改动。
</translation>
    </message>
    <message>
        <source>Created the role %1, without login, for the members.
</source>
        <translation>已为成员建立角色 %1（不能登录）。
</translation>
    </message>
    <message>
        <source>Each member of role %1 sees and changes only their own rows; role %2 owns the tables and sees every row.
</source>
        <translation>角色 %1 的每个成员只能看到和修改自己的行；角色 %2 拥有这些表，能看到所有的行。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: database %1 holds no notebook. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中没有记事本。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: the notebook in database %1 has no members; users are handed over only in a notebook made with tandemry-newdb --members. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中的记事本没有成员；只有用 tandemry-newdb --members 建立的记事本才能移交用户。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: role %1 sees only its own rows in database %2; users are handed over by the role that owns the tables. Nothing was changed.
</source>
        <translation>tandemry-newdb：角色 %1 在数据库 %2 中只能看到自己的行；移交用户须由拥有这些表的角色进行。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: there is no role %1. Nothing was changed.
</source>
        <translation>tandemry-newdb：没有角色 %1。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: role %1 is not a member of %2, the group of the notebook&apos;s members (GRANT %2 TO %1 makes it one). Nothing was changed.
</source>
        <translation>tandemry-newdb：角色 %1 不是记事本成员组 %2 的成员（GRANT %2 TO %1 可以使它成为成员）。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: database %1 holds no Tandemry user named %2. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中没有名为 %2 的 Tandemry 用户。没有做任何改动。
</translation>
    </message>
    <message>
        <source>Handed the Tandemry user %1 over to role %2 in database %3; rows moved: %4.
</source>
        <translation>已把数据库 %3 中的 Tandemry 用户 %1 移交给角色 %2；移交的行：%4。
</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the tables&apos; counts</comment>
        <translation>，</translation>
    </message>
    <message>
        <source>tandemry-newdb: cannot hand the user over: %1
Nothing was changed.
</source>
        <translation>tandemry-newdb：无法移交用户：%1
没有做任何改动。
</translation>
    </message>
    <message>
        <source>Usage: tandemry-newdb [FOLDER | CONNECTION]
       tandemry-newdb --members GROUP CONNECTION
       tandemry-newdb --assign USER ROLE CONNECTION
Creates an empty %1 in FOLDER (default: the current directory).
With a PostgreSQL connection string instead (postgresql://...,
postgres://... or key/value pairs such as &quot;service=team&quot; or
&quot;host=db dbname=notebook&quot;), creates the five tables in that empty
database, in one transaction. The string is read as libpq reads it;
the password comes from ~/.pgpass or a service file, never from the
command line.
With --members, every row belongs to the database role that adds it,
and each member of the role GROUP (created without login when missing)
sees and changes only their own rows; the role that runs it owns the
tables and sees every row.
--assign, run by that owner, hands the Tandemry user USER with all of
its rows over to ROLE, a member of the group.
</source>
        <translation>用法：tandemry-newdb [文件夹 | 连接字符串]
      tandemry-newdb --members 组 连接字符串
      tandemry-newdb --assign 用户 角色 连接字符串
在文件夹中新建一个空的记事本 %1（默认为当前文件夹）。
给出 PostgreSQL 连接字符串时（postgresql://...、postgres://...，
或 &quot;service=team&quot;、&quot;host=db dbname=notebook&quot; 这样的键值对），
在这个空数据库中用一个事务建立记事本的五个表。连接字符串按 libpq 的规则读取；
密码来自 ~/.pgpass 或服务文件，不能写在命令行上。
使用 --members 时，每一行属于添加它的数据库角色，角色“组”（不存在时
建立为不能登录的角色）的每个成员只能看到和修改自己的行；运行它的角色
拥有这些表，能看到所有的行。
--assign 由这个拥有者运行，把 Tandemry 用户“用户”连同其全部的行移交给
组的成员“角色”。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: %1 is for a notebook on a PostgreSQL server; %2 is no connection string. Nothing was changed.
</source>
        <translation>tandemry-newdb：%1 只用于 PostgreSQL 服务器上的记事本；%2 不是连接字符串。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: &quot;%1&quot; is no role name the server can hold: a name has 1 to 63 bytes. Nothing was changed.
</source>
        <translation>tandemry-newdb：“%1”不能作为服务器上的角色名：角色名须为 1 到 63 个字节。没有做任何改动。
</translation>
    </message>
    <message>
        <source>user names are kept one per notebook in a table no member reads</source>
        <translation>每个用户名在记事本中只能有一个，保存在成员读不到的表中</translation>
    </message>
    <message>
        <source>every index of the members&apos; tables leads with the owner column</source>
        <translation>成员各表的每个索引都以所有者列开头</translation>
    </message>
    <message>
        <source>the server keeps no statistics of the members&apos; values</source>
        <translation>服务器不收集成员数据的统计信息</translation>
    </message>
    <message>
        <source>the server gives every row a member adds its key</source>
        <translation>成员添加的每一行都由服务器给出键值</translation>
    </message>
    <message>
        <source>members change no key, and neither add nor delete parameter rows</source>
        <translation>成员不能修改键值，也不能添加或删除参数行</translation>
    </message>
    <message>
        <source>tandemry-newdb: the notebook in database %1 is brought up to date by the role that owns its tables, not by role %2. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中的记事本须由拥有其表的角色更新，而不是角色 %2。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: the members of the notebook in database %1 are those of role %2, not of %3. Nothing was changed.
</source>
        <translation>tandemry-newdb：数据库 %1 中的记事本的成员是角色 %2 的成员，而不是 %3 的。没有做任何改动。
</translation>
    </message>
    <message>
        <source>the parameter row was added with the settings of a first start</source>
        <translation>已按首次启动时的设置添加参数行</translation>
    </message>
    <message>
        <source>The notebook in database %1 is up to date; nothing was changed.
</source>
        <translation>数据库 %1 中的记事本已是最新的；没有做任何改动。
</translation>
    </message>
    <message>
        <source>Brought the notebook in database %1 up to date, keeping every row: %2.
</source>
        <translation>已更新数据库 %1 中的记事本，每一行都保留：%2。
</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between the changes</comment>
        <translation>；</translation>
    </message>
    <message>
        <source>parameter_talbe holds %1 rows; the program reads and writes the last of them. Delete the others unless you added them.
</source>
        <translation>parameter_talbe 中有 %1 行；程序读写其中的最后一行。其余各行若不是您添加的，请删除。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: role %1 is the group of the notebook&apos;s members itself, whose rows every member may reach; hand the user to a member&apos;s own role. Nothing was changed.
</source>
        <translation>tandemry-newdb：角色 %1 就是记事本的成员组本身，它的行每个成员都能访问；请把用户移交给某个成员自己的角色。没有做任何改动。
</translation>
    </message>
    <message>
        <source>tandemry-newdb: role %1 cannot log in, so nobody would reach the user&apos;s rows (ALTER ROLE %1 LOGIN lets it). Nothing was changed.
</source>
        <translation>tandemry-newdb：角色 %1 不能登录，移交后将无人能访问该用户的行（ALTER ROLE %1 LOGIN 可让它登录）。没有做任何改动。
</translation>
    </message>
    <message>
        <source>%1 %2 of role %3</source>
        <translation>%1 %2 行（角色 %3）</translation>
    </message>
    <message>
        <source>Left alone, as rows that other roles added under the user name %1: %2.
</source>
        <translation>其他角色以用户名 %1 添加的行保持原样：%2。
</translation>
    </message>
</context>
<context>
    <name>SQLite</name>
    <message>
        <source>unable to open database file</source>
        <translation>无法打开数据库文件</translation>
    </message>
    <message>
        <source>file is not a database</source>
        <translation>文件不是数据库</translation>
    </message>
    <message>
        <source>database is locked</source>
        <translation>数据库已被锁定</translation>
    </message>
    <message>
        <source>database table is locked</source>
        <translation>数据库中的表已被锁定</translation>
    </message>
    <message>
        <source>attempt to write a readonly database</source>
        <translation>数据库是只读的，无法写入</translation>
    </message>
    <message>
        <source>database disk image is malformed</source>
        <translation>数据库文件已损坏</translation>
    </message>
    <message>
        <source>database or disk is full</source>
        <translation>数据库或磁盘已满</translation>
    </message>
    <message>
        <source>disk I/O error</source>
        <translation>磁盘读写错误</translation>
    </message>
    <message>
        <source>access permission denied</source>
        <translation>没有访问权限</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
</context>
<context>
    <name>ServerHints</name>
    <message>
        <source>role %1 is not a member of %2, the group of the notebook&apos;s members, and may read none of its rows; an administrator admits it with GRANT %2 TO %1.</source>
        <translation>角色 %1 不是记事本成员组 %2 的成员，读写不了其中任何一行；由管理员执行 GRANT %2 TO %1 即可让它加入。</translation>
    </message>
    <message>
        <source>
Check that the CA certificate this computer checks the server&apos;s certificate against (~/.postgresql/root.crt, or the file sslrootcert= names) is the one that signed it, and that the server&apos;s certificate names the host connected to, %1.</source>
        <translation>
请检查：本机用来核对服务器证书的 CA 证书（~/.postgresql/root.crt，或 sslrootcert= 指定的文件）是否正是签发服务器证书的那一个；服务器证书中的名称是否就是连接的主机名 %1。</translation>
    </message>
    <message>
        <source>
The password file %1 holds no password for this connection: add the line %2:PASSWORD to it (readable by you only: chmod 600).</source>
        <translation>
口令文件 %1 中没有这个连接的口令：请在其中加上一行 %2:口令（文件只能由您自己读写：chmod 600）。</translation>
    </message>
    <message>
        <source>
The password file %1 has the mode %2, so that the group or others may use it, and was not read: chmod 600 %1 mends it.</source>
        <translation>
口令文件 %1 的权限是 %2，组内或其他用户也能使用它，因此没有被读取：用 chmod 600 %1 即可改正。</translation>
    </message>
</context>
<context>
    <name>Tandemry</name>
    <message>
        <source>tandemry: unrecognized argument &apos;%1&apos;
</source>
        <translation>tandemry：无法识别的参数“%1”
</translation>
    </message>
    <message>
        <source>tandemry: only one notebook can be opened at a time; extra argument &apos;%1&apos;
</source>
        <translation>tandemry：一次只能打开一个记事本，多余的参数“%1”
</translation>
    </message>
    <message>
        <source>tandemry: the notebook&apos;s name must not be empty
</source>
        <translation>tandemry：记事本的名称不能为空
</translation>
    </message>
    <message>
        <source>tandemry: the connection string holds a password and cannot be used.
Keep passwords off the command line and out of the notebook settings file: put them in ~/.pgpass or the connection service file.
</source>
        <translation>tandemry：连接字符串里含有密码，不能使用。
密码不要写在命令行或记事本设置文件里，请放在 ~/.pgpass 或连接服务文件中。
</translation>
    </message>
    <message>
        <source>Try &apos;tandemry --help&apos; for more information.
</source>
        <translation>请用“tandemry --help”查看用法。
</translation>
    </message>
    <message>
        <source>tandemry: no display found. Tandemry is a desktop program: start it on a desktop, or under a virtual display with
  xvfb-run -a tandemry
</source>
        <translation>tandemry：找不到图形显示。Tandemry 是桌面程序：请在桌面上启动它，或在虚拟显示中运行：
  xvfb-run -a tandemry
</translation>
    </message>
    <message>
        <source>Usage: tandemry [OPTION...] [NOTEBOOK]
The Tandemry evaluation notebook. Without NOTEBOOK it opens Book_library.mdb
in the current folder.

NOTEBOOK is the path of a notebook file, or the connection string of a
PostgreSQL database, written as libpq reads it, for example:
  postgresql://db.example/notebook     (or postgres://...)
  postgresql:///notebook?host=/run/postgresql
  service=team                          (a section of the service file)
  host=db.example dbname=notebook sslmode=verify-full
Everything else follows libpq&apos;s conventions (PGHOST, PGSERVICEFILE, PGSSLMODE
and the other PG* environment variables).
A password cannot be given on the command line: keep it in ~/.pgpass or the
connection service file; a connection string holding one is refused.
A file whose name begins with &quot;-&quot; is named after &quot;--&quot;, or as ./-name.

tandemry-newdb creates an empty notebook; tandemry-copy copies a notebook
between files and databases; tandemry-launch opens the notebook named in
~/.config/tandemry/notebook, or the user&apos;s own notebook.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit
      --errors-in-window
                 show a refused command line in a message box too, for a
                 start without a terminal (tandemry-launch gives it then)
  --             end the options: the argument after it is the notebook
</source>
        <translation>用法：tandemry [选项] [记事本]
Tandemry 评估记事本。不给出记事本时，打开当前文件夹中的 Book_library.mdb。

记事本可以是一个记事本文件的路径，也可以是 PostgreSQL 数据库的连接字符串，
写法与 libpq 相同，例如：
  postgresql://db.example/notebook     （也可写 postgres://...）
  postgresql:///notebook?host=/run/postgresql
  service=team                          （连接服务文件中的一节）
  host=db.example dbname=notebook sslmode=verify-full
其余的设置遵从 libpq 的约定（PGHOST、PGSERVICEFILE、PGSSLMODE 等 PG* 环境变量）。
密码不能写在命令行上：请把它放在 ~/.pgpass 或连接服务文件中；
含有密码的连接字符串会被拒绝。
名称以“-”开头的文件，请写在“--”之后，或写成 ./-文件名。

新建空的记事本用 tandemry-newdb；tandemry-copy 在文件与数据库之间复制记事本；
tandemry-launch 打开 ~/.config/tandemry/notebook 中指定的记事本或用户自己的记事本。

选项：
  -h, --help     显示此帮助并退出
      --version  显示版本并退出
      --errors-in-window
                 拒绝命令行时，也在消息框中说明原因，用于没有终端的启动
                 （tandemry-launch 此时会给出这个选项）
  --             选项到此为止，其后的参数是记事本
</translation>
    </message>
</context>
</TS>
