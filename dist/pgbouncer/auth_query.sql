-- PgBouncer's look-up of a login role's password (auth_query in pgbouncer.ini), so that the
-- pooler checks each desktop's password against the server's own and the administrator keeps no
-- second password list.
--
-- Run it as a superuser in every database the desktops reach through PgBouncer, once the
-- database exists (PgBouncer runs the look-up in the database the desktop asks for):
--
--     sudo -u postgres psql -d tandemry_team -f auth_query.sql
--
-- Running it again changes nothing. Then give the role the password that userlist.txt holds:
--
--     sudo -u postgres psql -c '\password pgbouncer_auth'

-- The role PgBouncer logs in as to look passwords up: it is granted the function below and
-- nothing else.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'pgbouncer_auth') THEN
        CREATE ROLE pgbouncer_auth LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS pgbouncer_auth;
REVOKE ALL ON SCHEMA pgbouncer_auth FROM PUBLIC;
GRANT USAGE ON SCHEMA pgbouncer_auth TO pgbouncer_auth;

-- A role's name and password secret (SCRAM), only for a role that may log in, whose password has
-- not expired, and that is neither a superuser nor a replication role: those never log in
-- through the pooler. No row for any other name. It runs with its owner's rights (the superuser
-- who ran this file) to read pg_authid, with a search_path of its own so that nobody's objects
-- stand in for the catalogue's.
CREATE OR REPLACE FUNCTION pgbouncer_auth.user_secret(p_user text)
RETURNS TABLE (usename name, passwd text)
LANGUAGE sql STABLE STRICT SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT rolname, rolpassword
    FROM pg_catalog.pg_authid
    WHERE rolname = p_user
      AND rolcanlogin
      AND NOT rolsuper
      AND NOT rolreplication
      AND (rolvaliduntil IS NULL OR rolvaliduntil > pg_catalog.now())
$$;

REVOKE ALL ON FUNCTION pgbouncer_auth.user_secret(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION pgbouncer_auth.user_secret(text) TO pgbouncer_auth;
