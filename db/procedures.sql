-- The rules of the board, kept by the database. The published client account
-- may only execute the tv_ procedures granted in db/grants.sql; they run as
-- the unpublished, locked account tovalin_owner@localhost.
--
-- Every procedure that acts answers one row whose first column, outcome, is a
-- code (the board reads at the end answer the rows asked for):
--   0 done                 1 no such session      2 no such account
--   3 wrong password       4 account name taken   5 no such referrer
--   6 wrong answer         7 checked in today     8 recommended bar full
--   9 already recommended 10 too few coins       11 advertising word
--  12 nothing changed     13 field missing       14 entry taken
--  15 entry changed       16 no entry            17 malformed call
--  18 account locked     19 too many attempts (guard or registration limit)
--  99 failed: the server's error number is in a column error beside it.
--     The client makes a write again only when that error is a conflict
--     (deadlock or certification 1213, lock wait 1205 or 1317, a statement
--     out of time 1969, 1020, 1180, 1047), or a routine that would not
--     load (1457), which it makes again over a new connection;
--     any other error would fail the same way again.
--
-- Secrets (password, security answer) are never stored or sent in clear by
-- today's client: it derives a proof P with Argon2id from the secret and the
-- account's parameters, and the database keeps its verifier V = SHA-256(P) as
-- $tv1$m=<KiB>,t=<passes>,p=1$<salt>$<V in hex>. Older rows hold either an
-- Argon2id string ($argon2id$v=19$m=..,t=..,p=1$<salt>$<hash>, whose hash is
-- P) or the clear text; both sign in and are rewritten as $tv1$.
--
-- No statement carries anything another caller could use again: statements
-- are visible to every connection of the same account. Each connection holds
-- a random nonce N of its own (handed out by tv_hello, tv_sign_in_params or
-- tv_recovery_question, never sent back). A secret is proven by
-- P XOR SHA-256(V || N) (for a clear-text row, SHA-256(secret || N)); new
-- secrets are sent as verifiers. A session's token T is made by the client
-- and sent sealed, T XOR SHA-256(S || N || 'token') with S the proof (or the
-- clear secret); the database keeps SHA-256(T) and the call key
-- K = SHA-256(T || 'call'). Every later call names its session by
-- SHA-256(T) followed by SHA-256(K || N): 128 hex digits that hold on this
-- connection only. The calls that carry secrets name the client's version
-- (p_client): version 1 sent replayable proofs and is refused.
--
-- Run with a client character set of utf8mb4 (the texts below are UTF-8).

DELIMITER $$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_today`()
RETURNS VARCHAR(32) CHARSET gbk
NOT DETERMINISTIC NO SQL SQL SECURITY INVOKER
BEGIN
  -- The board's calendar day, at the offset the database keeps (the same on
  -- every cluster node); a session's time zone cannot move it.
  DECLARE v_zone VARCHAR(64) DEFAULT COALESCE(
    (SELECT `value` FROM `tv_setting` WHERE `name` = 'day_zone'), @@global.time_zone);
  DECLARE d DATE DEFAULT DATE(CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', v_zone));
  RETURN CONCAT(YEAR(d), '年', MONTH(d), '月', DAYOFMONTH(d), '日');
END$$

-- Written by every call that applies a counted rule, before it counts (see
-- tv_rule_day in db/schema.sql).
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_rule_touch`(
  IN p_rule VARCHAR(16), IN p_day VARCHAR(32) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
INSERT INTO `tv_rule_day` (`rule`, `day`, `calls`) VALUES (p_rule, p_day, 1)
  ON DUPLICATE KEY UPDATE `calls` = `calls` + 1$$

-- Whatever the caller's session set is put back before a rule runs: what a
-- call cut short left open is rolled back, never committed, the clock is the
-- server's, no id or increment is forced, checks are on, no limit the caller
-- chose shortens or narrows a statement, and the isolation is the server's
-- usual one. A session whose statement timer is shorter than the account's
-- (statement_seconds in tv_setting) is refused: it could stop a rule half-way
-- and leave its locks held. Called first by every procedure the client may call.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_clean_session`()
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  ROLLBACK;
  SET autocommit = 1;
  IF @@SESSION.max_statement_time > 0 AND @@SESSION.max_statement_time <
       COALESCE((SELECT `value` FROM `tv_setting` WHERE `name` = 'statement_seconds'), 0) THEN
    SIGNAL SQLSTATE '45000'
      SET MESSAGE_TEXT = 'max_statement_time is below the account''s';
  END IF;
  SET SESSION completion_type = DEFAULT, timestamp = DEFAULT, insert_id = DEFAULT,
      auto_increment_increment = DEFAULT, auto_increment_offset = DEFAULT,
      unique_checks = 1, foreign_key_checks = 1, check_constraint_checks = 1,
      sql_safe_updates = DEFAULT, sql_select_limit = DEFAULT, max_join_size = DEFAULT,
      max_sort_length = DEFAULT, group_concat_max_len = DEFAULT, div_precision_increment = DEFAULT,
      max_error_count = DEFAULT, innodb_lock_wait_timeout = DEFAULT, lock_wait_timeout = DEFAULT,
      tmp_table_size = DEFAULT, max_heap_table_size = DEFAULT, sort_buffer_size = DEFAULT,
      join_buffer_size = DEFAULT, max_recursive_iterations = DEFAULT,
      optimizer_switch = DEFAULT, optimizer_search_depth = DEFAULT, sql_auto_is_null = DEFAULT;
  -- On a Galera cluster: no streaming of the rules' writes in fragments, no
  -- reads from a node cut off from the others, no waits the caller chose.
  SET SESSION wsrep_trx_fragment_size = DEFAULT, wsrep_trx_fragment_unit = DEFAULT,
      wsrep_dirty_reads = DEFAULT, wsrep_sync_wait = DEFAULT,
      wsrep_retry_autocommit = DEFAULT;
  SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE;
  SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE;
END$$

-- Ends each statement of the published account (published_user in
-- tv_setting) that has run a second past the account's time
-- (statement_seconds): the server starts every session at that time, but a
-- session may set itself more, and its statement would hold a thread and a
-- core for as long as it liked. Run every second by tv_statement_watch.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_end_long_statements`()
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_user VARCHAR(64);
  DECLARE v_ms BIGINT;
  DECLARE v_id BIGINT;
  DECLARE v_done INT DEFAULT 0;
  DECLARE v_running CURSOR FOR
    SELECT `ID` FROM information_schema.PROCESSLIST
    WHERE `USER` = v_user AND `COMMAND` IN ('Query', 'Execute') AND `TIME_MS` > v_ms;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_done = 1;
  -- The statement or its connection ended meanwhile.
  DECLARE CONTINUE HANDLER FOR 1094 BEGIN END;
  SELECT `value` INTO v_user FROM `tv_setting` WHERE `name` = 'published_user';
  SELECT CAST(`value` AS UNSIGNED) * 1000 + 1000 INTO v_ms FROM `tv_setting`
    WHERE `name` = 'statement_seconds';
  IF v_user IS NOT NULL AND v_ms IS NOT NULL THEN
    OPEN v_running;
    ending: LOOP
      FETCH v_running INTO v_id;
      IF v_done THEN
        LEAVE ending;
      END IF;
      KILL QUERY v_id;
    END LOOP;
    CLOSE v_running;
  END IF;
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` EVENT `tv_statement_watch`
  ON SCHEDULE EVERY 1 SECOND DO CALL tv_end_long_statements()$$

-- The address the caller's connection comes from, as the server sees it.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_source`()
RETURNS VARCHAR(64) CHARSET gbk
NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN LEFT(SUBSTRING_INDEX(USER(), '@', -1), 64)$$

-- The number a stored text starts with, as the client reads it: leading
-- blanks, a sign, digits with one point, an exponent (full-width forms too);
-- '0' when there is none.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_number_text`(p_text TEXT CHARSET gbk)
RETURNS TEXT CHARSET utf8mb4
DETERMINISTIC NO SQL SQL SECURITY INVOKER
BEGIN
  DECLARE t TEXT CHARSET utf8mb4 DEFAULT CONVERT(COALESCE(p_text, '') USING utf8mb4);
  DECLARE m TEXT CHARSET utf8mb4;
  SET t = REPLACE(REPLACE(REPLACE(REPLACE(t, '＋', '+'), '－', '-'), '．', '.'), '　', ' ');
  SET t = REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(t, '０', '0'), '１', '1'), '２', '2'), '３', '3'), '４', '4');
  SET t = REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(t, '５', '5'), '６', '6'), '７', '7'), '８', '8'), '９', '9');
  SET m = REGEXP_SUBSTR(t, '^[ \\t\\r\\n]*[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][-+]?[0-9]+)?');
  IF m IS NULL OR m = '' THEN
    RETURN '0';
  END IF;
  RETURN TRIM(m);
END$$

-- A stored number text as the client reads it; anything else counts as 0.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_number`(p_text TEXT CHARSET gbk)
RETURNS DOUBLE
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN CAST(tv_number_text(p_text) AS DOUBLE)$$

-- An amount written back: 13 significant digits, no trailing zeros.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_coin_text`(p_amount DOUBLE)
RETURNS VARCHAR(32) CHARSET gbk
DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE r DOUBLE;
  DECLARE t VARCHAR(80);
  IF p_amount IS NULL OR p_amount = 0 THEN
    RETURN '0';
  END IF;
  SET r = ROUND(p_amount, 12 - FLOOR(LOG10(ABS(p_amount))));
  IF r = 0 THEN
    RETURN '0';
  END IF;
  SET t = CAST(r AS CHAR);
  IF LOCATE('e', t) > 0 THEN
    SET t = CAST(CAST(r AS DECIMAL(65, 0)) AS CHAR);
  END IF;
  RETURN t;
END$$

-- An amount as the board stores it, read exactly: the digits tv_number
-- reads, as a decimal.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_amount`(p_text TEXT CHARSET gbk)
RETURNS DECIMAL(65,30)
DETERMINISTIC NO SQL SQL SECURITY INVOKER
RETURN CAST(tv_number_text(p_text) AS DECIMAL(65,30))$$

-- An exact amount written back as the board shows it: 13 significant digits,
-- no trailing zeros, never an exponent.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_amount_text`(p_amount DECIMAL(65,30))
RETURNS VARCHAR(32) CHARSET gbk
DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE r DECIMAL(65,30);
  DECLARE t VARCHAR(80);
  IF p_amount IS NULL OR p_amount = 0 THEN
    RETURN '0';
  END IF;
  SET r = ROUND(p_amount, 12 - FLOOR(LOG10(ABS(p_amount))));
  IF r = 0 THEN
    RETURN '0';
  END IF;
  SET t = CAST(r AS CHAR);
  IF LOCATE('.', t) > 0 THEN
    SET t = TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM t));
  END IF;
  RETURN t;
END$$

-- The error number a handler caught, called first in the handler: the last
-- condition that is not a line of the call stack the error came up through
-- (a nested call adds those after it). A lost conflict anywhere in the list
-- wins. A routine that would not load is 1457: these rules run no text of
-- their own making, and a Galera node that aborts a call while the call
-- loads a routine reports the routine's body as unparsable or the routine as
-- missing, often without the abort itself, and goes on reporting it missing
-- to that connection's later calls. A routine that is really missing stays
-- 1305.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_caught_error`(OUT p_error INT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_at INT;
  DECLARE v_error INT;
  DECLARE v_text TEXT CHARSET utf8mb4;
  DECLARE v_missing TEXT CHARSET utf8mb4;
  SET p_error = 4094;
  GET DIAGNOSTICS v_at = NUMBER;
  WHILE v_at > 0 DO
    GET DIAGNOSTICS CONDITION v_at v_error = MYSQL_ERRNO, v_text = MESSAGE_TEXT;
    IF v_error IN (1205, 1213, 1317, 1969) THEN
      SET p_error = v_error;
      SET v_at = 0;
    ELSEIF p_error = 4094 THEN
      SET p_error = v_error;
      SET v_missing = v_text;
    END IF;
    SET v_at = v_at - 1;
  END WHILE;
  IF p_error = 1064 OR (p_error = 1305 AND EXISTS (
      SELECT 1 FROM information_schema.ROUTINES
      WHERE CONCAT(ROUTINE_TYPE, ' ', ROUTINE_SCHEMA, '.', ROUTINE_NAME, ' does not exist') =
            v_missing)) THEN
    SET p_error = 1457;
  END IF;
END$$

-- Changes an account's balance and writes why in the ledger, in the caller's
-- transaction. The ledger row holds the change of the stored value, so the
-- ledger of an account always adds up to its balance.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_book`(
  IN p_account VARCHAR(64) CHARSET gbk, IN p_change DECIMAL(65,30), IN p_reason VARCHAR(16),
  IN p_request VARCHAR(255), IN p_note VARCHAR(64) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_old VARCHAR(32) CHARSET gbk;
  DECLARE v_new VARCHAR(32) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  SELECT `User_jifen` INTO v_old FROM `user` WHERE `User_id` = p_account FOR UPDATE;
  IF v_old IS NOT NULL THEN
    SET v_new = tv_amount_text(tv_amount(v_old) + p_change);
    UPDATE `user` SET `User_jifen` = v_new WHERE `User_id` = p_account;
    INSERT INTO `tv_ledger` (`account`, `amount`, `reason`, `request`, `note`, `at`, `day`)
      VALUES (p_account, tv_amount(v_new) - tv_amount(v_old), p_reason, LOWER(p_request),
              COALESCE(p_note, ''), UTC_TIMESTAMP(), tv_today());
  END IF;
END$$

-- Request ids make a write happen at most once: the client makes one per
-- player action (32 hex digits) and repeats it when it cannot tell whether
-- the call went through. Called right after START TRANSACTION, once the
-- account the write is for is known; p_state is 0 for a new id (or none), 1
-- when the account already did it (read its answer with tv_request_answer
-- after the rollback), 2 for a malformed id. A call with the same id still
-- running elsewhere is waited for. The account keeps its newest ten ids of
-- each kind: an older one is no longer repeated by any client.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_request_open`(
  IN p_account VARCHAR(64) CHARSET gbk, IN p_request VARCHAR(255), IN p_kind VARCHAR(16),
  OUT p_state INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  -- In the column's character set, so the look-up goes through the key.
  DECLARE v_id CHAR(32) CHARSET ascii;
  DECLARE v_kind VARCHAR(16) CHARSET ascii DEFAULT p_kind;
  DECLARE v_cut DATETIME;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  DECLARE EXIT HANDLER FOR 1062 SET p_state = 1;
  SET p_state = 0;
  IF p_request IS NOT NULL THEN
    IF NOT p_request REGEXP '^[0-9A-Fa-f]{32}$' THEN
      SET p_state = 2;
    ELSE
      SET v_id = LOWER(p_request);
      INSERT INTO `tv_request` (`account`, `id`, `kind`, `created`)
        VALUES (p_account, v_id, v_kind, UTC_TIMESTAMP());
      SELECT `created` INTO v_cut FROM `tv_request`
        WHERE `account` = p_account AND `kind` = v_kind
        ORDER BY `created` DESC LIMIT 1 OFFSET 10;
      IF v_cut IS NOT NULL THEN
        DELETE FROM `tv_request` WHERE `account` = p_account AND `kind` = v_kind
          AND `created` <= v_cut AND `id` <> v_id LIMIT 20;
      END IF;
    END IF;
  END IF;
END$$

-- The start of a session's write, right after START TRANSACTION: the
-- session's account (NULL for none), then its request id opened for it.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_session_write`(
  IN p_token VARCHAR(255), IN p_request VARCHAR(255), IN p_kind VARCHAR(16),
  OUT p_account VARCHAR(64) CHARSET gbk, OUT p_state INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  SET p_state = NULL;
  CALL tv_auth(p_token, p_account);
  IF p_account IS NOT NULL THEN
    CALL tv_request_open(p_account, p_request, p_kind, p_state);
  END IF;
END$$

-- The answer a done request id keeps.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_request_answer`(
  IN p_account VARCHAR(64) CHARSET gbk, IN p_request VARCHAR(255), OUT p_outcome INT,
  OUT p_field INT, OUT p_amount VARCHAR(32) CHARSET gbk)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_id CHAR(32) CHARSET ascii DEFAULT LOWER(p_request);
  SELECT `outcome`, `field`, `amount` INTO p_outcome, p_field, p_amount FROM `tv_request`
    WHERE `account` = p_account AND `id` = v_id;
END$$

-- The answer of a write, kept with its id in the write's own transaction.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_request_done`(
  IN p_request VARCHAR(255), IN p_account VARCHAR(64) CHARSET gbk, IN p_outcome INT,
  IN p_field INT, IN p_amount VARCHAR(32) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_id CHAR(32) CHARSET ascii DEFAULT LOWER(p_request);
  IF p_request IS NOT NULL THEN
    UPDATE `tv_request` SET `outcome` = p_outcome, `field` = p_field,
                            `amount` = COALESCE(p_amount, '')
      WHERE `account` = p_account AND `id` = v_id;
  END IF;
END$$

-- Two 32-byte strings combined bit by bit.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_xor32`(p_a BINARY(32), p_b BINARY(32))
RETURNS BINARY(32)
DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE v_out VARBINARY(32) DEFAULT '';
  DECLARE v_at INT DEFAULT 1;
  WHILE v_at <= 32 DO
    SET v_out = CONCAT(v_out, UNHEX(LPAD(HEX(
      CAST(CONV(HEX(SUBSTRING(p_a, v_at, 8)), 16, 10) AS UNSIGNED) ^
      CAST(CONV(HEX(SUBSTRING(p_b, v_at, 8)), 16, 10) AS UNSIGNED)), 16, '0')));
    SET v_at = v_at + 8;
  END WHILE;
  RETURN v_out;
END$$

-- This connection's nonce (32 bytes), made the first time it is asked for.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_nonce`()
RETURNS BINARY(32)
NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  IF @tv_nonce IS NULL OR NOT @tv_nonce REGEXP '^[0-9a-f]{64}$' THEN
    SET @tv_nonce = LOWER(HEX(RANDOM_BYTES(32)));
  END IF;
  RETURN UNHEX(@tv_nonce);
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_enough`(p_balance TEXT CHARSET gbk, p_price TEXT CHARSET gbk)
RETURNS TINYINT
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN tv_number(p_balance) - tv_number(p_price) >= -0.0000001$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_valid_proof`(p_proof VARCHAR(255))
RETURNS TINYINT
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN p_proof IS NOT NULL AND p_proof REGEXP '^[0-9A-Fa-f]{64}$'$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_valid_params`(p_params VARCHAR(255))
RETURNS TINYINT
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN p_params IS NOT NULL
  AND p_params REGEXP '^m=[0-9]{1,7},t=[0-9]{1,2},p=1\\$[A-Za-z0-9+/]{22}$'$$

-- 'proof' when the stored secret is checked by a proof, 'clear' otherwise.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_secret_kind`(p_stored VARCHAR(255) CHARSET gbk)
RETURNS VARCHAR(8)
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN IF(BINARY p_stored LIKE BINARY '$tv1$%' OR BINARY p_stored LIKE BINARY '$argon2id$%',
          'proof', 'clear')$$

-- The derivation parameters of a stored secret; fresh ones for clear text.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_secret_params`(p_stored VARCHAR(255) CHARSET gbk)
RETURNS VARCHAR(64)
NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  IF tv_secret_kind(p_stored) = 'proof' THEN
    RETURN SUBSTRING_INDEX(SUBSTRING_INDEX(p_stored, '$', -3), '$', 2);
  END IF;
  RETURN CONCAT('m=65536,t=2,p=1$', TRIM(TRAILING '=' FROM TO_BASE64(RANDOM_BYTES(16))));
END$$

-- A stored secret for a verifier the client sent (64 hex digits).
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_verifier`(p_params VARCHAR(64), p_verifier VARCHAR(64))
RETURNS VARCHAR(255) CHARSET gbk
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN CONCAT('$tv1$', p_params, '$', LOWER(p_verifier))$$

-- The secret an answer on this connection proves (the proof, or for a
-- clear-text row the clear secret), or NULL when it proves nothing. The
-- answer to a clear-text row comes in two halves: for the clear secret, and
-- for the proof of the parameters it handed out, which a repeated call needs
-- once the first has stored that proof's verifier.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_proven_secret`(
  p_stored VARCHAR(255) CHARSET gbk, p_answer VARCHAR(255))
RETURNS VARBINARY(255)
NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE v_last VARCHAR(255) CHARSET gbk;
  DECLARE v_verifier BINARY(32);
  DECLARE v_proof BINARY(32);
  IF p_stored IS NULL OR p_answer IS NULL OR NOT p_answer REGEXP '^([0-9A-Fa-f]{64}){1,2}$' THEN
    RETURN NULL;
  END IF;
  SET v_last = SUBSTRING_INDEX(p_stored, '$', -1);
  IF BINARY p_stored LIKE BINARY '$tv1$%' THEN
    SET v_verifier = UNHEX(v_last);
  ELSEIF BINARY p_stored LIKE BINARY '$argon2id$%' THEN
    SET v_verifier = UNHEX(SHA2(FROM_BASE64(CONCAT(v_last, '=')), 256));
  ELSEIF BINARY LOWER(LEFT(p_answer, 64)) =
         BINARY SHA2(CONCAT(CAST(p_stored AS BINARY), tv_nonce()), 256) THEN
    RETURN CAST(p_stored AS BINARY);
  ELSE
    RETURN NULL;
  END IF;
  IF v_verifier IS NULL OR LENGTH(v_verifier) <> 32 THEN
    RETURN NULL;
  END IF;
  SET v_proof = tv_xor32(UNHEX(RIGHT(p_answer, 64)),
                         UNHEX(SHA2(CONCAT(v_verifier, tv_nonce()), 256)));
  IF UNHEX(SHA2(v_proof, 256)) = v_verifier THEN
    RETURN v_proof;
  END IF;
  RETURN NULL;
END$$

-- What a proven secret is stored as from now on; NULL keeps it. A clear-text
-- row takes the verifier the client made with the fresh parameters it was
-- handed.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_upgraded_secret`(
  p_stored VARCHAR(255) CHARSET gbk, p_proven VARBINARY(255), p_new_params VARCHAR(255),
  p_new_verifier VARCHAR(255))
RETURNS VARCHAR(255) CHARSET gbk
DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  IF BINARY p_stored LIKE BINARY '$tv1$%' THEN
    RETURN NULL;
  END IF;
  IF BINARY p_stored LIKE BINARY '$argon2id$%' THEN
    RETURN tv_verifier(tv_secret_params(p_stored), SHA2(p_proven, 256));
  END IF;
  IF tv_valid_params(p_new_params) AND tv_valid_proof(p_new_verifier) THEN
    RETURN tv_verifier(p_new_params, p_new_verifier);
  END IF;
  RETURN NULL;
END$$

-- The guessing guard. Failures are counted per account and calling address,
-- and per address over all accounts (the row with an empty account, which no
-- account name can be): ten wrong secrets in a row for one account from one
-- address refuse that pair for a minute, fifty from one address refuse the
-- address for ten minutes. Another address, the owner's own, is not refused.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_blocked`(p_account VARCHAR(64) CHARSET gbk)
RETURNS TINYINT
NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
RETURN EXISTS (SELECT 1 FROM `tv_guard` WHERE `account` IN (p_account, '')
                 AND `source` = tv_source() AND `blocked_until` > UTC_TIMESTAMP())$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_note_failure`(IN p_account VARCHAR(64) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_source VARCHAR(64) CHARSET gbk DEFAULT tv_source();
  INSERT INTO `tv_guard` (`account`, `source`, `failures`)
    VALUES (p_account, v_source, 1), ('', v_source, 1)
    ON DUPLICATE KEY UPDATE `failures` = `failures` + 1;
  UPDATE `tv_guard` SET `failures` = 0, `blocked_until` = UTC_TIMESTAMP() + INTERVAL 1 MINUTE
    WHERE `account` = p_account AND `source` = v_source AND `failures` >= 10;
  UPDATE `tv_guard` SET `failures` = 0, `blocked_until` = UTC_TIMESTAMP() + INTERVAL 10 MINUTE
    WHERE `account` = '' AND `source` = v_source AND `failures` >= 50;
END$$

-- A right secret from an address clears its failures for the account, and
-- takes them off the address's run over all accounts: a success on one
-- account does not excuse the guesses at the others.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_note_success`(IN p_account VARCHAR(64) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_source VARCHAR(64) CHARSET gbk DEFAULT tv_source();
  DECLARE v_own INT DEFAULT COALESCE((SELECT `failures` FROM `tv_guard`
                                        WHERE `account` = p_account AND `source` = v_source), 0);
  DELETE FROM `tv_guard` WHERE `account` = p_account AND `source` = v_source;
  UPDATE `tv_guard` SET `failures` = GREATEST(`failures` - v_own, 0)
    WHERE `account` = '' AND `source` = v_source;
END$$

-- The account of a live session named on this connection (see the top of
-- this file), or NULL. Using a session keeps it alive.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_auth`(
  IN p_token VARCHAR(255), OUT p_account VARCHAR(64) CHARSET gbk)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_digest BINARY(32);
  DECLARE v_key BINARY(32);
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  SET p_account = NULL;
  IF p_token IS NOT NULL AND p_token REGEXP '^[0-9A-Fa-f]{128}$' THEN
    SET v_digest = UNHEX(LEFT(p_token, 64));
    -- A plain read takes no shared lock that two calls of one session
    -- would each hold while waiting to update the row.
    SELECT `account`, `call_key` INTO v_account, v_key FROM `tv_session`
      WHERE `digest` = v_digest AND `last_used` > UTC_TIMESTAMP() - INTERVAL 1 DAY;
    IF v_key IS NOT NULL
       AND BINARY SHA2(CONCAT(v_key, tv_nonce()), 256) = BINARY LOWER(RIGHT(p_token, 64)) THEN
      SET p_account = v_account;
      -- By the key only: read through the last_used index, the update would
      -- lock a range of other players' sessions and make them wait.
      UPDATE `tv_session` FORCE INDEX (PRIMARY) SET `last_used` = UTC_TIMESTAMP()
        WHERE `digest` = v_digest AND `last_used` < UTC_TIMESTAMP() - INTERVAL 1 MINUTE;
    END IF;
  END IF;
END$$

-- This connection's nonce, for a connection that signed in nowhere yet.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_hello`()
NO SQL SQL SECURITY DEFINER
SELECT 0 AS outcome, LOWER(HEX(tv_nonce())) AS nonce$$

-- Sign-in, first step: whether the account exists, and how to prove its
-- password on this connection.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_sign_in_params`(IN p_account VARCHAR(255) CHARSET gbk)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_secret VARCHAR(255) CHARSET gbk;
  CALL tv_clean_session();
  SET v_secret = (SELECT `User_password` FROM `user` WHERE `User_id` = p_account);
  IF v_secret IS NULL THEN
    SELECT 2 AS outcome, '' AS kind, '' AS params, LOWER(HEX(tv_nonce())) AS nonce;
  ELSE
    SELECT 0 AS outcome, tv_secret_kind(v_secret) AS kind, tv_secret_params(v_secret) AS params,
           LOWER(HEX(tv_nonce())) AS nonce;
  END IF;
END$$

-- Old rows go a few at a time after each sign-in, so that none outlasts its
-- time however many piled up (a retry comes within seconds; a day-old
-- request id is of no more use). In a transaction of its own that takes only
-- rows no other sweep holds: sign-ins at once never wait for each other's
-- sweep, and a sweep that loses anyway (on a cluster, to another node's)
-- leaves its rows to the next and the sign-in stands.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_sweep_expired`()
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE EXIT HANDLER FOR SQLEXCEPTION ROLLBACK;
  SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
  START TRANSACTION;
  DELETE `s` FROM `tv_session` AS `s` JOIN (
    SELECT `digest` FROM `tv_session` WHERE `last_used` < UTC_TIMESTAMP() - INTERVAL 1 DAY
      ORDER BY `last_used` LIMIT 100 FOR UPDATE SKIP LOCKED) AS `old` USING (`digest`);
  DELETE `r` FROM `tv_request` AS `r` JOIN (
    SELECT `account`, `id` FROM `tv_request` WHERE `created` < UTC_TIMESTAMP() - INTERVAL 1 DAY
      ORDER BY `created` LIMIT 100 FOR UPDATE SKIP LOCKED) AS `old` USING (`account`, `id`);
  COMMIT;
END$$

-- Sign-in: checks the answer to this connection's challenge, marks the
-- account online and opens a session. The client makes the session token
-- itself, once per sign-in action, and sends it sealed (p_token), so a
-- sign-in repeated after a lost answer opens the session once: a token that
-- already holds a live session of this account answers 0 again and changes
-- nothing. A clear-text row is rewritten with the verifier p_new_verifier of
-- the parameters p_new_params it handed out. A malformed call, a client
-- older than version 2 (p_client) or a token that holds another account's
-- session is refused with 17.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_sign_in`(
  IN p_account VARCHAR(255) CHARSET gbk, IN p_answer VARCHAR(255),
  IN p_new_verifier VARCHAR(255), IN p_new_params VARCHAR(255), IN p_token VARCHAR(255),
  IN p_client INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_secret VARCHAR(255) CHARSET gbk;
  DECLARE v_proven VARBINARY(255);
  DECLARE v_token BINARY(32);
  DECLARE v_digest BINARY(32);
  DECLARE v_holder VARCHAR(64) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  -- Another account's sign-in inserted the same digest meanwhile.
  DECLARE EXIT HANDLER FOR 1062 BEGIN ROLLBACK; SELECT 17 AS outcome; END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, v_error AS error;
  END;
  CALL tv_clean_session();
  IF p_token IS NULL OR NOT p_token REGEXP '^([0-9A-Fa-f]{64}){1,2}$'
     OR p_answer IS NULL OR NOT p_answer REGEXP '^([0-9A-Fa-f]{64}){1,2}$'
     OR COALESCE(p_client, 0) < 2 THEN
    SELECT 17 AS outcome;
  ELSE
    -- Read committed: the look-up of a digest nobody holds locks no gap of
    -- the key, so sign-ins of other accounts never wait for each other.
    SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
    START TRANSACTION;
    SELECT `User_id`, `User_password` INTO v_id, v_secret FROM `user`
      WHERE `User_id` = p_account FOR UPDATE;
    SET v_proven = tv_proven_secret(v_secret, p_answer);
    IF v_proven IS NOT NULL THEN
      -- Sealed in two halves like the answer, for the clear secret and the proof.
      SET v_token = tv_xor32(UNHEX(IF(tv_secret_kind(v_secret) = 'clear', LEFT(p_token, 64),
                                      RIGHT(p_token, 64))),
                             UNHEX(SHA2(CONCAT(v_proven, tv_nonce(), 'token'), 256)));
      SET v_digest = UNHEX(SHA2(v_token, 256));
      -- After the account's row is held: a try of the same sign-in that went
      -- first has committed its session by now.
      SELECT `account` INTO v_holder FROM `tv_session`
        WHERE `digest` = v_digest AND `last_used` > UTC_TIMESTAMP() - INTERVAL 1 DAY FOR UPDATE;
    END IF;
    IF v_id IS NULL THEN
      ROLLBACK;
      SELECT 2 AS outcome;
    ELSEIF v_holder IS NOT NULL AND BINARY v_holder <> BINARY v_id THEN
      ROLLBACK;
      SELECT 17 AS outcome;
    ELSEIF v_holder IS NOT NULL THEN
      COMMIT;
      SELECT 0 AS outcome;
    ELSEIF tv_blocked(v_id) THEN
      ROLLBACK;
      SELECT 19 AS outcome;
    ELSEIF v_proven IS NULL THEN
      CALL tv_note_failure(v_id);
      COMMIT;
      SELECT 3 AS outcome;
    ELSEIF EXISTS (SELECT 1 FROM `tv_lock` WHERE `account` = v_id) THEN
      -- Told only to whoever knows the password.
      ROLLBACK;
      SELECT 18 AS outcome;
    ELSE
      UPDATE `user` SET `User_zhuangtai` = '在线',
                        `User_password` = COALESCE(
                          tv_upgraded_secret(v_secret, v_proven, p_new_params, p_new_verifier),
                          `User_password`)
        WHERE `User_id` = v_id;
      CALL tv_note_success(v_id);
      -- An account holds five sessions at most: the least used goes.
      WHILE (SELECT COUNT(*) FROM `tv_session` WHERE `account` = v_id) >= 5 DO
        DELETE FROM `tv_session` WHERE `account` = v_id ORDER BY `last_used`, `created` LIMIT 1;
      END WHILE;
      INSERT INTO `tv_session` (`digest`, `account`, `call_key`, `created`, `last_used`)
        VALUES (v_digest, v_id, UNHEX(SHA2(CONCAT(v_token, 'call'), 256)), UTC_TIMESTAMP(),
                UTC_TIMESTAMP());
      COMMIT;
      CALL tv_sweep_expired();
      SELECT 0 AS outcome;
    END IF;
  END IF;
END$$

-- Log-out and exit: the account goes offline and the token ends.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_sign_out`(
  IN p_token VARCHAR(255), IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_outcome INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, v_error AS error;
  END;
  CALL tv_clean_session();
  START TRANSACTION;
  CALL tv_session_write(p_token, p_request, 'sign-out', v_account, v_state);
  IF v_account IS NULL THEN
    ROLLBACK;
    SELECT 1 AS outcome;
  ELSEIF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(v_account, p_request, v_outcome, v_field, v_amount);
    SELECT v_outcome AS outcome;
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SELECT 17 AS outcome;
  ELSE
    UPDATE `user` SET `User_zhuangtai` = '下线' WHERE `User_id` = v_account;
    DELETE FROM `tv_session` WHERE `digest` = UNHEX(LEFT(p_token, 64));
    CALL tv_request_done(p_request, v_account, 0, 0, '');
    COMMIT;
    SELECT 0 AS outcome;
  END IF;
END$$

-- The online mark alone; the token stays (the board reopens after publishing).
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_set_online`(
  IN p_token VARCHAR(255), IN p_online TINYINT, IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_outcome INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, v_error AS error;
  END;
  CALL tv_clean_session();
  START TRANSACTION;
  CALL tv_session_write(p_token, p_request, 'online', v_account, v_state);
  IF v_account IS NULL THEN
    ROLLBACK;
    SELECT 1 AS outcome;
  ELSEIF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(v_account, p_request, v_outcome, v_field, v_amount);
    SELECT v_outcome AS outcome;
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SELECT 17 AS outcome;
  ELSE
    UPDATE `user` SET `User_zhuangtai` = IF(p_online, '在线', '下线') WHERE `User_id` = v_account;
    CALL tv_request_done(p_request, v_account, 0, 0, '');
    COMMIT;
    SELECT 0 AS outcome;
  END IF;
END$$

-- What a signed-in board shows of its own account, with the server's day.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_account_state`(IN p_token VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  CALL tv_clean_session();
  CALL tv_auth(p_token, v_account);
  IF v_account IS NOT NULL AND EXISTS (SELECT 1 FROM `user` WHERE `User_id` = v_account) THEN
    SELECT 0 AS outcome, `User_id`, `User_jifen`, `User_qiandao`, `User_name`, `User_fuwuqi`,
           COALESCE(`User_tishi`, '') AS `User_tishi`, tv_today() AS today
      FROM `user` WHERE `User_id` = v_account;
  ELSE
    SELECT 1 AS outcome, '' AS `User_id`, '' AS `User_jifen`, '' AS `User_qiandao`,
           '' AS `User_name`, '' AS `User_fuwuqi`, '' AS `User_tishi`, tv_today() AS today;
  END IF;
END$$

-- The per-user notice was read.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_clear_notice`(IN p_token VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  CALL tv_clean_session();
  CALL tv_auth(p_token, v_account);
  IF v_account IS NULL THEN
    SELECT 1 AS outcome;
  ELSE
    UPDATE `user` SET `User_tishi` = '' WHERE `User_id` = v_account;
    SELECT 0 AS outcome;
  END IF;
END$$

-- Registration: the account name is free, the referrer exists, and the new
-- account gets the operator's registration reward. The secrets come as
-- verifiers (SHA-256 of the proof, 64 hex digits), never as proofs.
-- One attempt at a registration. p_outcome is NULL when the attempt lost a
-- deadlock: two new names in one gap of the key each hold the gap the other
-- inserts into, and the server gives one of them up. p_error is the server's
-- error number when p_outcome is 99.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_register_attempt`(
  IN p_account VARCHAR(255) CHARSET gbk, IN p_password_params VARCHAR(255),
  IN p_password_verifier VARCHAR(255), IN p_question VARCHAR(255) CHARSET gbk,
  IN p_answer_params VARCHAR(255), IN p_answer_verifier VARCHAR(255),
  IN p_referrer VARCHAR(255) CHARSET gbk, IN p_request VARCHAR(255), OUT p_outcome INT,
  OUT p_error INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_state INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE v_bonus VARCHAR(32) CHARSET gbk;
  DECLARE EXIT HANDLER FOR 1213 BEGIN ROLLBACK; SET p_outcome = NULL; END;
  DECLARE EXIT HANDLER FOR 1062 BEGIN ROLLBACK; SET p_outcome = 4; END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    CALL tv_caught_error(p_error);
    ROLLBACK;
    SET p_outcome = 99;
  END;
  SET p_error = NULL;
  -- Read committed: a look-up of a name nobody has yet locks no gap of the
  -- key, so registrations of different new names never wait for each other.
  SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
  START TRANSACTION;
  CALL tv_request_open(p_account, p_request, 'register', v_state);
  -- Registrations take turns, so that the limits below count every other one.
  CALL tv_rule_touch('register', tv_today());
  IF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(p_account, p_request, p_outcome, v_field, v_amount);
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SET p_outcome = 17;
  ELSEIF tv_registration_limited() THEN
    ROLLBACK;
    SET p_outcome = 19;
  ELSEIF EXISTS (SELECT 1 FROM `user` WHERE `User_id` = p_account FOR UPDATE) THEN
    ROLLBACK;
    SET p_outcome = 4;
  ELSEIF COALESCE(p_referrer, '') <> ''
         AND NOT EXISTS (SELECT 1 FROM `user` WHERE `User_id` = p_referrer) THEN
    ROLLBACK;
    SET p_outcome = 5;
  ELSE
    SET v_bonus = COALESCE((SELECT `zhuce` FROM `Jifen` LIMIT 1), '0');
    INSERT INTO `user` (`User_id`, `User_password`, `User_wenti`, `User_mibao`, `User_jifen`,
                        `User_tuijian`)
      VALUES (p_account, tv_verifier(p_password_params, p_password_verifier), p_question,
              tv_verifier(p_answer_params, p_answer_verifier), v_bonus, COALESCE(p_referrer, ''));
    INSERT INTO `tv_ledger` (`account`, `amount`, `reason`, `request`, `note`, `at`, `day`)
      VALUES (p_account, tv_amount(v_bonus), 'register', LOWER(p_request), '', UTC_TIMESTAMP(),
              tv_today());
    INSERT INTO `tv_registration` (`source`, `created`, `day`)
      VALUES (tv_source(), UTC_TIMESTAMP(), tv_today());
    DELETE FROM `tv_registration` WHERE `created` < UTC_TIMESTAMP() - INTERVAL 1 DAY LIMIT 100;
    CALL tv_request_done(p_request, p_account, 0, 0, '');
    COMMIT;
    SET p_outcome = 0;
  END IF;
END$$

-- Registrations are refused from an address that registered ten accounts in
-- the last hour, or one today while the operator's switch (Jifen.kg) is on,
-- and from anyone while sixty were made in the last minute. Of those sixty an
-- address counts for three at most, so that a few busy addresses cannot
-- keep every newcomer out.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_registration_limited`()
RETURNS TINYINT
NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_source VARCHAR(64) CHARSET gbk DEFAULT tv_source();
  DECLARE v_switch VARCHAR(16) CHARSET gbk DEFAULT (SELECT `kg` FROM `Jifen` LIMIT 1);
  RETURN (SELECT COUNT(*) FROM `tv_registration`
            WHERE `source` = v_source AND `created` > UTC_TIMESTAMP() - INTERVAL 1 HOUR) >= 10
      OR (BINARY COALESCE(v_switch, '') = BINARY CONVERT('开' USING gbk)
          AND EXISTS (SELECT 1 FROM `tv_registration` WHERE `source` = v_source
                        AND `created` > UTC_TIMESTAMP() - INTERVAL 1 DAY
                        AND BINARY `day` = BINARY tv_today()))
      OR (SELECT COALESCE(SUM(LEAST(n, 3)), 0)
            FROM (SELECT COUNT(*) AS n FROM `tv_registration`
                    WHERE `created` > UTC_TIMESTAMP() - INTERVAL 1 MINUTE
                    GROUP BY `source`) AS recent) >= 60;
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_register`(
  IN p_account VARCHAR(255) CHARSET gbk, IN p_password_params VARCHAR(255),
  IN p_password_verifier VARCHAR(255), IN p_question VARCHAR(255) CHARSET gbk,
  IN p_answer_params VARCHAR(255), IN p_answer_verifier VARCHAR(255),
  IN p_referrer VARCHAR(255) CHARSET gbk, IN p_client INT, IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_outcome INT DEFAULT NULL;
  DECLARE v_error INT DEFAULT NULL;
  DECLARE v_attempts INT DEFAULT 0;
  CALL tv_clean_session();
  IF p_account IS NULL OR LENGTH(p_account) < 6 OR LENGTH(p_account) > 64
     OR p_question IS NULL OR p_question = '' OR LENGTH(p_question) > 128
     OR NOT tv_valid_params(p_password_params) OR NOT tv_valid_proof(p_password_verifier)
     OR NOT tv_valid_params(p_answer_params) OR NOT tv_valid_proof(p_answer_verifier)
     OR LENGTH(COALESCE(p_referrer, '')) > 64 OR COALESCE(p_client, 0) < 2 THEN
    SELECT 17 AS outcome;
  ELSE
    -- A registration that lost a deadlock (or, on a cluster, certification)
    -- is simply made again.
    REPEAT
      CALL tv_register_attempt(p_account, p_password_params, p_password_verifier, p_question,
                               p_answer_params, p_answer_verifier, p_referrer, p_request,
                               v_outcome, v_error);
      SET v_attempts = v_attempts + 1;
    UNTIL v_outcome IS NOT NULL OR v_attempts >= 5 END REPEAT;
    IF v_outcome IS NULL THEN
      -- Still losing: the client tries again after a pause.
      SELECT 99 AS outcome, 1213 AS error;
    ELSEIF v_outcome = 99 THEN
      SELECT 99 AS outcome, v_error AS error;
    ELSE
      SELECT v_outcome AS outcome;
    END IF;
  END IF;
END$$

-- Recovery, first step: the account's question and how to prove the answer.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_recovery_question`(IN p_account VARCHAR(255) CHARSET gbk)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_question VARCHAR(128) CHARSET gbk;
  DECLARE v_answer VARCHAR(255) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  CALL tv_clean_session();
  SELECT `User_id`, `User_wenti`, `User_mibao` INTO v_id, v_question, v_answer
    FROM `user` WHERE `User_id` = p_account;
  IF v_id IS NULL THEN
    SELECT 2 AS outcome, '' AS question, '' AS kind, '' AS params,
           LOWER(HEX(tv_nonce())) AS nonce;
  ELSE
    SELECT 0 AS outcome, v_question AS question, tv_secret_kind(v_answer) AS kind,
           tv_secret_params(v_answer) AS params, LOWER(HEX(tv_nonce())) AS nonce;
  END IF;
END$$

-- Recovery: a right answer sets the new password.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_reset_password`(
  IN p_account VARCHAR(255) CHARSET gbk, IN p_answer VARCHAR(255),
  IN p_answer_verifier VARCHAR(255), IN p_answer_params VARCHAR(255),
  IN p_password_params VARCHAR(255), IN p_password_verifier VARCHAR(255), IN p_client INT,
  IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_answer VARCHAR(255) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_outcome INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, v_error AS error;
  END;
  CALL tv_clean_session();
  IF NOT tv_valid_params(p_password_params) OR NOT tv_valid_proof(p_password_verifier)
     OR COALESCE(p_client, 0) < 2 THEN
    SELECT 17 AS outcome;
  ELSE
    START TRANSACTION;
    SELECT `User_id`, `User_mibao` INTO v_id, v_answer FROM `user`
      WHERE `User_id` = p_account FOR UPDATE;
    IF v_id IS NOT NULL THEN
      CALL tv_request_open(v_id, p_request, 'reset', v_state);
    END IF;
    IF v_id IS NULL THEN
      ROLLBACK;
      SELECT 6 AS outcome;
    ELSEIF v_state = 1 THEN
      ROLLBACK;
      CALL tv_request_answer(v_id, p_request, v_outcome, v_field, v_amount);
      SELECT v_outcome AS outcome;
    ELSEIF v_state = 2 THEN
      ROLLBACK;
      SELECT 17 AS outcome;
    ELSEIF tv_blocked(v_id) THEN
      ROLLBACK;
      SELECT 19 AS outcome;
    ELSEIF tv_proven_secret(v_answer, p_answer) IS NULL THEN
      CALL tv_note_failure(v_id);
      CALL tv_request_done(p_request, v_id, 6, 0, '');
      COMMIT;
      SELECT 6 AS outcome;
    ELSE
      UPDATE `user`
        SET `User_password` = tv_verifier(p_password_params, p_password_verifier),
            `User_mibao` = COALESCE(tv_upgraded_secret(v_answer, tv_proven_secret(v_answer, p_answer),
                                                    p_answer_params, p_answer_verifier),
                                    `User_mibao`)
        WHERE `User_id` = v_id;
      CALL tv_note_success(v_id);
      -- Whoever held a session of the old password holds none of the new.
      DELETE FROM `tv_session` WHERE `account` = v_id;
      CALL tv_request_done(p_request, v_id, 0, 0, '');
      COMMIT;
      SELECT 0 AS outcome;
    END IF;
  END IF;
END$$

-- Daily check-in: the reward once per day of the server's calendar.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_check_in`(
  IN p_token VARCHAR(255), IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_day VARCHAR(32) CHARSET gbk;
  DECLARE v_reward VARCHAR(32) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_done INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, '' AS reward, v_error AS error;
  END;
  CALL tv_clean_session();
  START TRANSACTION;
  CALL tv_session_write(p_token, p_request, 'check-in', v_account, v_state);
  IF v_account IS NULL THEN
    ROLLBACK;
    SELECT 1 AS outcome, '' AS reward;
  ELSEIF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(v_account, p_request, v_done, v_field, v_amount);
    SELECT v_done AS outcome, v_amount AS reward;
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SELECT 17 AS outcome, '' AS reward;
  ELSE
    SELECT `User_id`, `User_qiandao` INTO v_id, v_day FROM `user`
      WHERE `User_id` = v_account FOR UPDATE;
    SET v_reward = COALESCE((SELECT `qiandao` FROM `Jifen` LIMIT 1), '');
    IF v_account IS NULL OR v_id IS NULL THEN
      ROLLBACK;
      SELECT 1 AS outcome, '' AS reward;
    ELSEIF BINARY v_day = BINARY tv_today() THEN
      ROLLBACK;
      SELECT 7 AS outcome, v_reward AS reward;
    ELSE
      UPDATE `user` SET `User_qiandao` = tv_today() WHERE `User_id` = v_id;
      CALL tv_book(v_id, tv_amount(v_reward), 'check-in', p_request, '');
      CALL tv_request_done(p_request, v_id, 0, 0, v_reward);
      COMMIT;
      SELECT 0 AS outcome, v_reward AS reward;
    END IF;
  END IF;
END$$

-- One of today's five recommended places for the account's entry.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_buy_place`(
  IN p_token VARCHAR(255), IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_name VARCHAR(64) CHARSET gbk;
  DECLARE v_server VARCHAR(64) CHARSET gbk;
  DECLARE v_coins VARCHAR(32) CHARSET gbk;
  DECLARE v_price VARCHAR(32) CHARSET gbk;
  DECLARE v_today VARCHAR(32) CHARSET gbk;
  DECLARE v_placed INT DEFAULT 0;
  DECLARE v_entry INT;
  DECLARE v_entry_day VARCHAR(32) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_done INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, '' AS price, v_error AS error;
  END;
  CALL tv_clean_session();
  START TRANSACTION;
  CALL tv_session_write(p_token, p_request, 'place', v_account, v_state);
  IF v_account IS NULL THEN
    ROLLBACK;
    SELECT 1 AS outcome, '' AS price;
  ELSEIF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(v_account, p_request, v_done, v_field, v_amount);
    SELECT v_done AS outcome, v_amount AS price;
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SELECT 17 AS outcome, '' AS price;
  ELSE
    -- The account row first, as every coin change takes it; then the day's
    -- places row, which every buyer writes, so buyers of the bar take turns.
    SELECT `User_id`, `User_name`, `User_fuwuqi`, `User_jifen`
      INTO v_id, v_name, v_server, v_coins FROM `user` WHERE `User_id` = v_account FOR UPDATE;
    SET v_today = tv_today();
    CALL tv_rule_touch('place', v_today);
    SELECT `zhituijian` INTO v_price FROM `Jifen` LIMIT 1;
    SET v_price = COALESCE(v_price, '');
    SELECT COUNT(*) INTO v_placed FROM `fuwu` WHERE `tuijian` = v_today FOR UPDATE;
    SELECT `id`, `tuijian` INTO v_entry, v_entry_day FROM `fuwu`
      WHERE `weixin` = v_name AND `fuwuqi` = v_server ORDER BY `fuwuqi` LIMIT 1 FOR UPDATE;
    IF v_account IS NULL OR v_id IS NULL THEN
      ROLLBACK;
      SELECT 1 AS outcome, '' AS price;
    ELSEIF v_placed >= 5 THEN
      ROLLBACK;
      SELECT 8 AS outcome, v_price AS price;
    ELSEIF v_name <> '' AND v_entry IS NOT NULL AND BINARY v_entry_day = BINARY v_today THEN
      ROLLBACK;
      SELECT 9 AS outcome, v_price AS price;
    ELSEIF NOT tv_enough(v_coins, v_price) THEN
      ROLLBACK;
      SELECT 10 AS outcome, v_price AS price;
    ELSEIF v_name = '' OR v_entry IS NULL THEN
      ROLLBACK;
      SELECT 16 AS outcome, v_price AS price;
    ELSE
      UPDATE `fuwu` SET `tuijian` = v_today WHERE `id` = v_entry;
      CALL tv_book(v_id, -tv_amount(v_price), 'place', p_request, CAST(v_entry AS CHAR));
      CALL tv_request_done(p_request, v_id, 0, 0, v_price);
      COMMIT;
      SELECT 0 AS outcome, v_price AS price;
    END IF;
  END IF;
END$$

-- 0 when every field holds a value, else the number of the first missing one:
-- server, tier, position, role name, QQ, introduction. Empty means no
-- characters: blanks are a value (the columns' comparison ignores trailing
-- blanks, so lengths are compared instead).
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_missing_field`(
  p_server VARCHAR(255) CHARSET gbk, p_tier VARCHAR(255) CHARSET gbk,
  p_position VARCHAR(255) CHARSET gbk, p_role VARCHAR(255) CHARSET gbk,
  p_qq VARCHAR(255) CHARSET gbk, p_intro TEXT CHARSET gbk)
RETURNS INT
DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN CASE
  WHEN p_server IS NULL OR BINARY p_server = BINARY CONVERT('请选择服务器' USING gbk) THEN 1
  WHEN p_tier IS NULL OR BINARY p_tier = BINARY CONVERT('请选择分段' USING gbk) THEN 2
  WHEN p_position IS NULL OR BINARY p_position = BINARY CONVERT('请选择擅长位置' USING gbk) THEN 3
  WHEN p_role IS NULL OR LENGTH(p_role) = 0 THEN 4
  WHEN p_qq IS NULL OR LENGTH(p_qq) = 0 THEN 5
  WHEN p_intro IS NULL OR LENGTH(p_intro) = 0 THEN 6
  ELSE 0 END$$

-- Whether a server is one of the operator's list (zdy_fuwuqi, comma
-- separated); any server passes while the operator has listed none.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_known_server`(
  p_server VARCHAR(255) CHARSET gbk)
RETURNS TINYINT
NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_list TEXT CHARSET gbk DEFAULT COALESCE((SELECT `zdy_fuwuqi` FROM `zdy` LIMIT 1), '');
  IF TRIM(BOTH ',' FROM v_list) = '' THEN
    RETURN 1;
  END IF;
  RETURN p_server IS NOT NULL AND p_server <> '' AND LOCATE(',', p_server) = 0
    AND LOCATE(CONCAT(',', p_server, ',') COLLATE gbk_bin,
               CONCAT(',', v_list, ',') COLLATE gbk_bin) > 0;
END$$

-- Whether the introduction holds one of the operator's advertising words:
-- each text followed by a comma is a word, found byte for byte (a word of
-- blanks only where those blanks occur); an empty word matches any text.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` FUNCTION `tv_has_ad_word`(
  p_words TEXT CHARSET gbk, p_intro TEXT CHARSET gbk)
RETURNS TINYINT
DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE v_rest TEXT CHARSET gbk DEFAULT COALESCE(p_words, '');
  DECLARE v_word TEXT CHARSET gbk;
  DECLARE v_at INT;
  LOOP
    SET v_at = LOCATE(',', v_rest);
    IF v_at = 0 THEN
      RETURN 0;
    END IF;
    SET v_word = LEFT(v_rest, v_at - 1);
    SET v_rest = SUBSTRING(v_rest, v_at + 1);
    IF LENGTH(v_word) = 0 THEN
      IF LENGTH(COALESCE(p_intro, '')) > 0 THEN
        RETURN 1;
      END IF;
    ELSEIF LOCATE(v_word COLLATE gbk_bin, COALESCE(p_intro, '') COLLATE gbk_bin) > 0 THEN
      RETURN 1;
    END IF;
  END LOOP;
END$$

-- Publishing (the account has no entry yet) or modifying its entry, with the
-- price, the referral reward and every rule of the form in one transaction.
-- p_previous_server and p_previous_role are the entry the form was loaded
-- with; a modification of another entry is refused.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_save_entry`(
  IN p_token VARCHAR(255), IN p_server VARCHAR(255) CHARSET gbk,
  IN p_tier VARCHAR(255) CHARSET gbk, IN p_position VARCHAR(255) CHARSET gbk,
  IN p_qq VARCHAR(255) CHARSET gbk, IN p_role VARCHAR(255) CHARSET gbk,
  IN p_intro TEXT CHARSET gbk, IN p_previous_server VARCHAR(255) CHARSET gbk,
  IN p_previous_role VARCHAR(255) CHARSET gbk, IN p_request VARCHAR(255))
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  DECLARE v_id VARCHAR(64) CHARSET gbk;
  DECLARE v_name VARCHAR(64) CHARSET gbk;
  DECLARE v_server VARCHAR(64) CHARSET gbk;
  DECLARE v_coins VARCHAR(32) CHARSET gbk;
  DECLARE v_referrer VARCHAR(64) CHARSET gbk;
  DECLARE v_publish_price VARCHAR(32) CHARSET gbk;
  DECLARE v_modify_price VARCHAR(32) CHARSET gbk;
  DECLARE v_reward VARCHAR(32) CHARSET gbk;
  DECLARE v_entry INT;
  DECLARE v_unchanged TINYINT DEFAULT 0;
  DECLARE v_missing INT;
  DECLARE v_price VARCHAR(32) CHARSET gbk DEFAULT '';
  DECLARE v_paid TINYINT DEFAULT 0;
  DECLARE v_today VARCHAR(32) CHARSET gbk;
  DECLARE v_state INT;
  DECLARE v_done INT;
  DECLARE v_field INT;
  DECLARE v_amount VARCHAR(32) CHARSET gbk;
  DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
  DECLARE EXIT HANDLER FOR 1062 BEGIN ROLLBACK; SELECT 14 AS outcome, 0 AS field, v_price AS price; END;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    DECLARE v_error INT;
    CALL tv_caught_error(v_error);
    ROLLBACK;
    SELECT 99 AS outcome, 0 AS field, v_price AS price, v_error AS error;
  END;
  CALL tv_clean_session();
  -- Read committed: the rules' look-ups of a pair nobody holds lock no gap of
  -- the entries' key, so that publishes of neighbouring names never wait for
  -- each other, and on a cluster a node applying one never aborts another.
  SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
  START TRANSACTION;
  CALL tv_session_write(p_token, p_request, 'entry', v_account, v_state);
  IF v_account IS NULL THEN
    ROLLBACK;
    SELECT 1 AS outcome, 0 AS field, '' AS price;
  ELSEIF v_state = 1 THEN
    ROLLBACK;
    CALL tv_request_answer(v_account, p_request, v_done, v_field, v_amount);
    SELECT v_done AS outcome, v_field AS field, v_amount AS price;
  ELSEIF v_state = 2 THEN
    ROLLBACK;
    SELECT 17 AS outcome, 0 AS field, '' AS price;
  ELSE
    SELECT `User_id`, `User_name`, `User_fuwuqi`, `User_jifen`, `User_tuijian`
      INTO v_id, v_name, v_server, v_coins, v_referrer
      FROM `user` WHERE `User_id` = v_account FOR UPDATE;
    SELECT `fabu`, `xiugai`, `tuijian` INTO v_publish_price, v_modify_price, v_reward
      FROM `Jifen` LIMIT 1;
    SET v_today = tv_today();
    SET v_missing = tv_missing_field(p_server, p_tier, p_position, p_role, p_qq, p_intro);
    IF NOT tv_known_server(p_server) THEN
      SET v_missing = 1;
    END IF;
    IF v_account IS NULL OR v_id IS NULL THEN
      ROLLBACK;
      SELECT 1 AS outcome, 0 AS field, '' AS price;
    ELSEIF tv_has_ad_word((SELECT `gl` FROM `zdy` LIMIT 1), p_intro) THEN
      ROLLBACK;
      SELECT 11 AS outcome, 0 AS field, '' AS price;
    ELSEIF v_name <> '' THEN
      SET v_price = COALESCE(v_modify_price, '');
      SELECT `id`, BINARY `fuwuqi` = BINARY p_server AND BINARY `fenduan` = BINARY p_tier
               AND BINARY `weizhi` = BINARY p_position AND BINARY `qq` = BINARY p_qq
               AND BINARY `weixin` = BINARY p_role AND BINARY `geyan` = BINARY p_intro
        INTO v_entry, v_unchanged
        FROM `fuwu` WHERE `weixin` = v_name AND `fuwuqi` = v_server LIMIT 1 FOR UPDATE;
      IF BINARY v_name <> BINARY COALESCE(p_previous_role, '')
         OR BINARY v_server <> BINARY COALESCE(p_previous_server, '') OR v_entry IS NULL THEN
        ROLLBACK;
        SELECT 15 AS outcome, 0 AS field, v_price AS price;
      ELSEIF v_unchanged THEN
        ROLLBACK;
        SELECT 12 AS outcome, 0 AS field, v_price AS price;
      ELSEIF NOT tv_enough(v_coins, v_price) THEN
        ROLLBACK;
        SELECT 10 AS outcome, 0 AS field, v_price AS price;
      ELSEIF EXISTS (SELECT 1 FROM `fuwu` WHERE `fuwuqi` = p_server AND `weixin` = p_role
                       AND `id` <> v_entry) THEN
        ROLLBACK;
        SELECT 14 AS outcome, 0 AS field, v_price AS price;
      ELSEIF v_missing <> 0 THEN
        ROLLBACK;
        SELECT 13 AS outcome, v_missing AS field, v_price AS price;
      ELSE
        UPDATE `fuwu` SET `fuwuqi` = p_server, `fenduan` = p_tier, `weizhi` = p_position,
                          `qq` = p_qq, `weixin` = p_role, `geyan` = p_intro
          WHERE `id` = v_entry;
        UPDATE `user` SET `User_name` = p_role, `User_fuwuqi` = p_server WHERE `User_id` = v_id;
        CALL tv_book(v_id, -tv_amount(v_price), 'modify', p_request, CAST(v_entry AS CHAR));
        CALL tv_request_done(p_request, v_id, 0, 0, v_price);
        COMMIT;
        SELECT 0 AS outcome, 0 AS field, v_price AS price;
      END IF;
    ELSE
      SET v_price = COALESCE(v_publish_price, '');
      -- The referrer's row is taken now, before any entry lock, so that two
      -- publishers never wait for each other in opposite order.
      SELECT `User_id` INTO v_referrer FROM `user`
        WHERE `User_id` = v_referrer AND v_referrer <> '' FOR UPDATE;
      IF v_missing <> 0 THEN
        ROLLBACK;
        SELECT 13 AS outcome, v_missing AS field, v_price AS price;
      ELSEIF EXISTS (SELECT 1 FROM `fuwu` WHERE `fuwuqi` = p_server AND `weixin` = p_role) THEN
        ROLLBACK;
        SELECT 14 AS outcome, 0 AS field, v_price AS price;
      ELSEIF NOT tv_enough(v_coins, v_price) THEN
        ROLLBACK;
        SELECT 10 AS outcome, 0 AS field, v_price AS price;
      ELSE
        INSERT INTO `fuwu` (`fuwuqi`, `fenduan`, `weizhi`, `qq`, `weixin`, `geyan`)
          VALUES (p_server, p_tier, p_position, p_qq, p_role, p_intro);
        -- Slot by the new id: ids differ across nodes, connection numbers do not.
        INSERT INTO `fuwu_count` (`slot`, `n`) VALUES (LAST_INSERT_ID() % 32, 1)
          ON DUPLICATE KEY UPDATE `n` = `n` + 1;
        UPDATE `user` SET `User_name` = p_role, `User_fuwuqi` = p_server WHERE `User_id` = v_id;
        -- The referrer is paid for the account's first entry only.
        -- At most ten rewards a day per referrer: the referrer's row is locked
        -- above, so its referees count one after another.
        IF COALESCE(v_referrer, '') <> ''
           AND NOT EXISTS (SELECT 1 FROM `tv_referral` WHERE `account` = v_id) THEN
          SET v_paid = (SELECT COUNT(*) FROM `tv_referral`
                          WHERE `referrer` = v_referrer AND `paid_on` = v_today) < 10;
          INSERT INTO `tv_referral` (`account`, `referrer`, `paid_on`)
            VALUES (v_id, v_referrer, IF(v_paid, v_today, NULL));
          IF v_paid THEN
            CALL tv_book(v_referrer, tv_amount(v_reward), 'referral', p_request, v_id);
          END IF;
        END IF;
        -- Read afresh: the reward may have gone to this same account.
        CALL tv_book(v_id, -tv_amount(v_price), 'publish', p_request, '');
        CALL tv_request_done(p_request, v_id, 0, 0, v_price);
        COMMIT;
        SELECT 0 AS outcome, 0 AS field, v_price AS price;
      END IF;
    END IF;
  END IF;
END$$

-- Puts the board's count (fuwu_count) right after entries were added or
-- removed by hand: the whole count in slot 0, and one more deletion, so that
-- paging clients start again from an end once. The operator's; the client
-- account may not call it.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_recount_board`()
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_entries BIGINT;
  DECLARE v_locked BIGINT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    ROLLBACK;
    RESIGNAL;
  END;
  SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;
  START TRANSACTION;
  INSERT INTO `fuwu_count` (`slot`, `n`) VALUES (0, 0) ON DUPLICATE KEY UPDATE `n` = `n`;
  -- Every slot is locked before the entries are counted: a write that has
  -- counted its entry is waited for and its row counted; one that has not
  -- counts it after this commits, its row unseen here.
  SELECT COUNT(*) INTO v_locked FROM `fuwu_count` FOR UPDATE;
  SELECT COUNT(*) INTO v_entries FROM `fuwu`;
  UPDATE `fuwu_count` SET `n` = IF(`slot` = 0, v_entries, 0), `deleted` = `deleted` + (`slot` = 0);
  COMMIT;
END$$

-- Reads of the public board. The client account may only call these: each is
-- one statement, a consistent snapshot that takes no lock.

-- The board's row count and how many rows were ever deleted.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_board_count`()
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT CAST(SUM(`n`) AS SIGNED) AS `n`, CAST(SUM(`deleted`) AS SIGNED) AS `deleted`
    FROM `fuwu_count`;
END$$

-- Up to p_limit (at most 100) board rows in id order, p_offset of them passed
-- over first: from p_from_id down (p_downward) or up, or from either end of
-- the board when p_from_id is NULL.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_board_page`(
  IN p_from_id BIGINT, IN p_downward TINYINT, IN p_limit INT, IN p_offset BIGINT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_limit INT DEFAULT LEAST(GREATEST(COALESCE(p_limit, 0), 0), 100);
  DECLARE v_offset BIGINT DEFAULT GREATEST(COALESCE(p_offset, 0), 0);
  CALL tv_clean_session();
  -- One statement per shape, so each reads the key from where it starts.
  IF p_from_id IS NULL AND p_downward THEN
    SELECT * FROM `fuwu` ORDER BY `id` DESC LIMIT v_limit OFFSET v_offset;
  ELSEIF p_from_id IS NULL THEN
    SELECT * FROM `fuwu` ORDER BY `id` LIMIT v_limit OFFSET v_offset;
  ELSEIF p_downward THEN
    SELECT * FROM `fuwu` WHERE `id` <= p_from_id ORDER BY `id` DESC LIMIT v_limit OFFSET v_offset;
  ELSE
    SELECT * FROM `fuwu` WHERE `id` >= p_from_id ORDER BY `id` LIMIT v_limit OFFSET v_offset;
  END IF;
END$$

-- The entries matching every filter given; NULL leaves a field free.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_search`(
  IN p_server VARCHAR(255) CHARSET gbk, IN p_tier VARCHAR(255) CHARSET gbk,
  IN p_position VARCHAR(255) CHARSET gbk)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT `id`, `fuwuqi`, `fenduan`, `weizhi`, `qq`, `weixin`, `geyan` FROM `fuwu`
    WHERE (p_server IS NULL OR `fuwuqi` = p_server) AND (p_tier IS NULL OR `fenduan` = p_tier)
      AND (p_position IS NULL OR `weizhi` = p_position)
    ORDER BY `fuwuqi` ASC;
END$$

-- The entry of a role name on a server, with its recommended day.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_entry`(
  IN p_role VARCHAR(255) CHARSET gbk, IN p_server VARCHAR(255) CHARSET gbk)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT `fuwuqi`, `fenduan`, `weizhi`, `qq`, `weixin`, `geyan`, `tuijian` FROM `fuwu`
    WHERE `weixin` = p_role AND `fuwuqi` = p_server ORDER BY `fuwuqi` ASC;
END$$

-- Today's recommended entries, today being the server's day.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_recommended`()
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_today VARCHAR(32) CHARSET gbk;
  CALL tv_clean_session();
  -- A variable, not the function, in the condition: the index is used.
  SET v_today = tv_today();
  SELECT `fuwuqi`, `fenduan`, `weizhi`, `qq`, `weixin`, `geyan`, `tuijian` FROM `fuwu`
    WHERE `tuijian` = v_today ORDER BY `fuwuqi` ASC;
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_adverts`()
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT * FROM `advert`;
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_texts`()
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT * FROM `zdy`;
END$$

CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_prices`()
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  CALL tv_clean_session();
  SELECT * FROM `Jifen`;
END$$

-- Everything a board refresh draws, in one call (one round trip): the
-- account's state, its own entry, the board's count and newest rows, today's
-- recommended bar, and the operator's adverts, texts and prices.
CREATE OR REPLACE DEFINER=`tovalin_owner`@`localhost` PROCEDURE `tv_board_view`(
  IN p_token VARCHAR(255), IN p_page_rows INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_account VARCHAR(64) CHARSET gbk;
  CALL tv_account_state(p_token);
  CALL tv_auth(p_token, v_account);
  SELECT f.`fuwuqi`, f.`fenduan`, f.`weizhi`, f.`qq`, f.`weixin`, f.`geyan`, f.`tuijian`
    FROM `user` u JOIN `fuwu` f ON f.`weixin` = u.`User_name` AND f.`fuwuqi` = u.`User_fuwuqi`
    WHERE u.`User_id` = v_account;
  CALL tv_board_count();
  CALL tv_board_page(NULL, 1, p_page_rows, 0);
  CALL tv_recommended();
  CALL tv_adverts();
  CALL tv_texts();
  CALL tv_prices();
END$$

DELIMITER ;

-- A database made before the ledger opens it: each account without a row
-- gets one holding its balance as it stands. (tv_amount and tv_today need no
-- rights of their owner, so this runs before db/grants.sql gives them.)
INSERT INTO `tv_ledger` (`account`, `amount`, `reason`, `request`, `note`, `at`, `day`)
  SELECT u.`User_id`, tv_amount(u.`User_jifen`), 'opening', NULL, '', UTC_TIMESTAMP(), tv_today()
    FROM `user` u
    WHERE NOT EXISTS (SELECT 1 FROM `tv_ledger` l WHERE l.`account` = u.`User_id`);
